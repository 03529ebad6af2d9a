// PostgreSQL failures as the driver's Error.
#pragma once

#include <libpq-fe.h>

#include <string_view>

#include "data/sqldriver/types.h"

namespace velmo::sqldriver::postgres {

// The name the engine's errors and connections carry.
inline constexpr char kEngineName[] = "PostgreSQL";

// The SQLSTATEs the driver tells apart (the server's errcodes; libpq has no header of them).
namespace sqlstate {
inline constexpr std::string_view kUnableToConnect = "08001";  // also: no server answered
inline constexpr std::string_view kReadOnlyTransaction = "25006";
inline constexpr std::string_view kTooManyConnections = "53300";
inline constexpr std::string_view kQueryCanceled = "57014";     // the server's time limit
inline constexpr std::string_view kCannotConnectNow = "57P03";  // starting, stopping, recovering
inline constexpr std::string_view kLockNotAvailable = "55P03";
inline constexpr std::string_view kDeadlockDetected = "40P01";
inline constexpr std::string_view kSerializationFailure = "40001";
inline constexpr std::string_view kUndefinedTable = "42P01";
inline constexpr std::string_view kUndefinedColumn = "42703";
inline constexpr std::string_view kInvalidCatalogName = "3D000";  // no such database
inline constexpr std::string_view kUndefinedFunction = "42883";
}  // namespace sqlstate

// `result` may be null (the statement never ran); the message then comes from the connection.
Error make_error(PGconn* conn, const PGresult* result, std::string_view statement);
Error::Category category_of(std::string_view sqlstate);
// What a connection refused with this SQLSTATE comes to.
Refusal refusal_of(std::string_view sqlstate);
// A connection libpq could not make; no SQLSTATE (none came from a server) counts as
// kUnableToConnect.
Error refused_connection(std::string_view sqlstate, const std::string& message);

}  // namespace velmo::sqldriver::postgres
