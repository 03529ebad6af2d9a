// PostgreSQL failures as the driver's one error type.
#pragma once

#include <libpq-fe.h>

#include <string_view>

#include "data/sqldriver/types.h"

namespace velmo::sqldriver::postgres {

// `result` may be null (the statement never ran); the message then comes from the connection.
Error make_error(PGconn* conn, const PGresult* result, std::string_view statement);
Error::Category category_of(std::string_view sqlstate);

}  // namespace velmo::sqldriver::postgres
