// Running one statement on a MariaDB connection: the text protocol when it has no
// parameters, a prepared statement with bound values when it has. Both give every value as
// the bytes the server sent.
#pragma once

#include <mysql.h>

#include <memory>
#include <string_view>

#include "data/sqldriver/engine.h"

namespace velmo::sqldriver::mariadb {

struct ResultFree {
  void operator()(MYSQL_RES* result) const noexcept { mysql_free_result(result); }
};
using ResultHandle = std::unique_ptr<MYSQL_RES, ResultFree>;

struct StatementClose {
  void operator()(MYSQL_STMT* stmt) const noexcept { mysql_stmt_close(stmt); }
};
using StatementHandle = std::unique_ptr<MYSQL_STMT, StatementClose>;

Result run_text(MYSQL* conn, std::string_view sql);
Result run_prepared(MYSQL* conn, std::string_view sql, const Params& params);

}  // namespace velmo::sqldriver::mariadb
