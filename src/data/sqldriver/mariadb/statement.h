// Running statements on a MariaDB connection through the text protocol: each value written
// into the statement as a hexadecimal literal (text marked with the connection's character
// set), so a statement is one round trip whatever the server's sql_mode, and several
// statements sent together are one round trip too.
#pragma once

#include <mysql.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/sqldriver/engine.h"

namespace velmo::sqldriver::mariadb {

struct ResultFree {
  void operator()(MYSQL_RES* result) const noexcept { mysql_free_result(result); }
};
using ResultHandle = std::unique_ptr<MYSQL_RES, ResultFree>;

// The statement with its "?" placeholders (outside quoted text and identifiers) replaced by
// the values. Throws Error when the numbers of placeholders and values differ.
std::string with_values(MYSQL* conn, std::string_view sql, const Params& params);

// Whether a statement changes a table's structure (ALTER, CREATE, DROP, RENAME).
bool is_structure_change(std::string_view sql);

// Runs the statements in one multi-statement query; the connection must allow them.
BatchResult run_batch(MYSQL* conn, const std::vector<Statement>& statements);

}  // namespace velmo::sqldriver::mariadb
