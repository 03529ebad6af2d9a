// Maps SQLSTATE classes to the driver's error categories.
#include "data/sqldriver/postgres/error.h"

#include <string>

namespace velmo::sqldriver::postgres {

Error::Category category_of(std::string_view code) {
  using namespace sqlstate;
  const std::string_view klass = code.substr(0, 2);
  // A statement the server cut at its time limit: as far as the run goes, no answer came.
  if (code == kQueryCanceled) return Error::Category::NoAnswer;
  if (code == kReadOnlyTransaction) return Error::Category::ReadOnly;
  // Connection exception, invalid authorization, operator intervention, insufficient
  // resources.
  if (klass == "08" || klass == "28" || klass == "57" || klass == "53")
    return Error::Category::Connection;
  if (klass == "23") return Error::Category::Constraint;  // integrity constraint violation
  if (code == kLockNotAvailable || code == kDeadlockDetected || code == kSerializationFailure)
    return Error::Category::Lock;
  if (code == kUndefinedTable || code == kUndefinedColumn || code == kInvalidCatalogName ||
      code == kUndefinedFunction)
    return Error::Category::NotFound;
  return Error::Category::Other;
}

Refusal refusal_of(std::string_view code) {
  using namespace sqlstate;
  // Too many connections (server, database or role); starting up, shutting down or in
  // recovery.
  if (code == kTooManyConnections || code == kCannotConnectNow) return Refusal::Busy;
  // No SQLSTATE from a server: none answered at the address in time.
  if (code == kUnableToConnect) return Refusal::Unreachable;
  return Refusal::Configuration;
}

Error refused_connection(std::string_view code, const std::string& message) {
  const std::string_view state = code.empty() ? sqlstate::kUnableToConnect : code;
  return Error(kEngineName, std::string(state), Error::Category::Connection, "", message, false,
               refusal_of(state));
}

Error make_error(PGconn* conn, const PGresult* result, std::string_view statement) {
  std::string code;
  std::string message;
  if (result) {
    if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE)) code = state;
    message = PQresultErrorMessage(result);
  }
  if (message.empty() && conn) message = PQerrorMessage(conn);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  const bool usable = conn && PQstatus(conn) == CONNECTION_OK;
  const Error::Category category =
      code.empty() ? (usable ? Error::Category::Other : Error::Category::Connection)
                   : category_of(code);
  return Error(kEngineName, code, category, std::string(statement), message, usable,
               refusal_of(code));
}

}  // namespace velmo::sqldriver::postgres
