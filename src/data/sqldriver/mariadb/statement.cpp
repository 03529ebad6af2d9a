// Text-protocol execution for MariaDB, one or several statements in one query.
#include "data/sqldriver/mariadb/statement.h"

#include "data/sqldriver/mariadb/error.h"

namespace velmo::sqldriver::mariadb {
namespace {

// Hexadecimal holds any byte and no quote or backslash, so a literal reads the same whatever
// sql_mode the server is in when it reads it: escaping would have to know that mode, and the
// first statements of a connection run before the session's own mode is set.
std::string hex_literal(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "X'";
  out.reserve(bytes.size() * 2 + 3);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out + "'";
}

std::string literal(MYSQL* conn, const Param& p) {
  switch (p.kind) {
    case Param::Kind::Null:
      return "NULL";
    case Param::Kind::Bytes:
      // The column takes the bytes as they are.
      return hex_literal(p.value);
    case Param::Kind::Text:
    default:
      // Text in the connection's character set, as a quoted literal would be.
      return "_" + std::string(mysql_character_set_name(conn)) + " " + hex_literal(p.value);
  }
}

// One statement's result, once the server has run it.
bool take_result(MYSQL* conn, Result& out) {
  ResultHandle result(mysql_store_result(conn));
  if (!result) {
    if (mysql_field_count(conn) != 0) return false;
    out.affected = mysql_affected_rows(conn);
    // From this statement's own OK packet, as the batch's results are read one by one.
    out.insert_id = mysql_insert_id(conn);
    return true;
  }
  const unsigned int columns = mysql_num_fields(result.get());
  const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
  for (unsigned int c = 0; c < columns; ++c) out.columns.emplace_back(fields[c].name);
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
  return true;
}

}  // namespace

std::string with_values(MYSQL* conn, std::string_view sql, const Params& params) {
  std::size_t placeholders = 0;
  // In text a backslash escapes; in a `quoted` name it is a character like any other.
  std::string out = replace_placeholders(
      sql, "'\"`", [](char quote, std::size_t) { return quote != '`'; },
      [&](std::size_t n) {
        ++placeholders;
        return n < params.size() ? literal(conn, params[n]) : std::string();
      });
  if (placeholders != params.size()) {
    Error(kEngineName, "", Error::Category::Other, std::string(sql),
          "statement placeholders and values differ in number", true)
        .raise();
  }
  return out;
}

BatchResult run_batch(MYSQL* conn, const std::vector<Statement>& statements) {
  BatchResult out;
  if (statements.empty()) return out;
  std::string query;
  try {
    for (const auto& statement : statements) {
      if (!query.empty()) query += ";\n";
      query += with_values(conn, statement.sql, statement.params);
    }
  } catch (const Error& e) {
    out.error = e;
    return out;
  }
  int status = mysql_real_query(conn, query.data(), static_cast<unsigned long>(query.size()));
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (i > 0) status = mysql_next_result(conn);
    if (status != 0) {
      // -1: the server sent no more results, which only a lost connection explains.
      out.error = make_error(mysql_errno(conn) ? mysql_errno(conn) : 2013u,
                             mysql_errno(conn) ? mysql_error(conn) : "no result from the server",
                             statements[i].sql);
      break;
    }
    Result result;
    if (!take_result(conn, result)) {
      out.error = make_error(mysql_errno(conn), mysql_error(conn), statements[i].sql);
      break;
    }
    out.results.push_back(std::move(result));
  }
  // Whatever is left of a failed query must be read before the next one.
  while (mysql_more_results(conn) && mysql_next_result(conn) == 0) {
    ResultHandle rest(mysql_store_result(conn));
  }
  return out;
}

}  // namespace velmo::sqldriver::mariadb
