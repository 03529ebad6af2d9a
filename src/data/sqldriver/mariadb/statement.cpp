// Text-protocol and prepared-statement execution for MariaDB.
#include "data/sqldriver/mariadb/statement.h"

#include <vector>

#include "data/sqldriver/mariadb/error.h"

namespace velmo::sqldriver::mariadb {
namespace {

[[noreturn]] void fail(MYSQL* conn, std::string_view sql) {
  throw make_error(mysql_errno(conn), mysql_error(conn), sql);
}

[[noreturn]] void fail(MYSQL_STMT* stmt, std::string_view sql) {
  throw make_error(mysql_stmt_errno(stmt), mysql_stmt_error(stmt), sql);
}

}  // namespace

Result run_text(MYSQL* conn, std::string_view sql) {
  if (mysql_real_query(conn, sql.data(), sql.size()) != 0) fail(conn, sql);
  Result out;
  ResultHandle result(mysql_store_result(conn));
  if (!result) {
    if (mysql_field_count(conn) != 0) fail(conn, sql);
    out.affected = mysql_affected_rows(conn);
    return out;
  }
  const unsigned int columns = mysql_num_fields(result.get());
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    auto& values = out.rows.emplace_back();
    for (unsigned int c = 0; c < columns; ++c) {
      if (row[c])
        values.emplace_back(std::string(row[c], lengths[c]));
      else
        values.emplace_back();
    }
  }
  out.affected = out.rows.size();
  return out;
}

Result run_prepared(MYSQL* conn, std::string_view sql, const Params& params) {
  StatementHandle stmt(mysql_stmt_init(conn));
  if (!stmt) fail(conn, sql);
  if (mysql_stmt_prepare(stmt.get(), sql.data(), sql.size()) != 0) fail(stmt.get(), sql);
  if (mysql_stmt_param_count(stmt.get()) != params.size()) {
    throw Error("MariaDB", "", Error::Category::Other, std::string(sql),
                "statement placeholders and values differ in number", true);
  }

  std::vector<MYSQL_BIND> binds(params.size());
  std::vector<unsigned long> lengths(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    MYSQL_BIND& b = binds[i];
    const Param& p = params[i];
    lengths[i] = p.value.size();
    b.buffer_type = p.kind == Param::Kind::Null    ? MYSQL_TYPE_NULL
                    : p.kind == Param::Kind::Bytes ? MYSQL_TYPE_BLOB
                                                   : MYSQL_TYPE_STRING;
    b.buffer = const_cast<char*>(p.value.data());
    b.buffer_length = p.value.size();
    b.length = &lengths[i];
  }
  if (!binds.empty() && mysql_stmt_bind_param(stmt.get(), binds.data()) != 0) fail(stmt.get(), sql);
  if (mysql_stmt_execute(stmt.get()) != 0) fail(stmt.get(), sql);

  Result out;
  const unsigned int columns = mysql_stmt_field_count(stmt.get());
  if (columns == 0) {
    out.affected = mysql_stmt_affected_rows(stmt.get());
    return out;
  }
  if (mysql_stmt_store_result(stmt.get()) != 0) fail(stmt.get(), sql);

  // Each value is fetched as a string: first its length, then the bytes themselves.
  std::vector<MYSQL_BIND> results(columns);
  std::vector<unsigned long> sizes(columns);
  std::vector<my_bool> nulls(columns), truncated(columns);
  for (unsigned int c = 0; c < columns; ++c) {
    results[c].buffer_type = MYSQL_TYPE_STRING;
    results[c].length = &sizes[c];
    results[c].is_null = &nulls[c];
    results[c].error = &truncated[c];
  }
  if (mysql_stmt_bind_result(stmt.get(), results.data()) != 0) fail(stmt.get(), sql);
  for (;;) {
    const int status = mysql_stmt_fetch(stmt.get());
    if (status == MYSQL_NO_DATA) break;
    if (status == 1) fail(stmt.get(), sql);
    auto& values = out.rows.emplace_back();
    for (unsigned int c = 0; c < columns; ++c) {
      if (nulls[c]) {
        values.emplace_back();
        continue;
      }
      std::string value(sizes[c], '\0');
      if (!value.empty()) {
        MYSQL_BIND one{};
        unsigned long got = 0;
        one.buffer_type = MYSQL_TYPE_STRING;
        one.buffer = value.data();
        one.buffer_length = value.size();
        one.length = &got;
        if (mysql_stmt_fetch_column(stmt.get(), &one, c, 0) != 0) fail(stmt.get(), sql);
      }
      values.emplace_back(std::move(value));
    }
  }
  out.affected = out.rows.size();
  return out;
}

}  // namespace velmo::sqldriver::mariadb
