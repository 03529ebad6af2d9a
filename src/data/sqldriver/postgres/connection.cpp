// Connecting to PostgreSQL and running statements through libpq.
#include "data/sqldriver/postgres/connection.h"

#include <vector>

#include "data/sqldriver/postgres/connect.h"
#include "data/sqldriver/postgres/error.h"
#include "data/sqldriver/postgres/result.h"

namespace velmo::sqldriver::postgres {

std::unique_ptr<Engine> connect(const ConnectParams& params) {
  // Each value goes to libpq as its own keyword, so nothing in a value (a password with ";"
  // or "=", a database name that looks like a connection string) is ever parsed.
  std::vector<const char*> keys, values;
  auto add = [&](const char* key, const std::string& value) {
    if (value.empty()) return;
    keys.push_back(key);
    values.push_back(value.c_str());
  };
  add("host", params.host);
  add("dbname", params.database);
  add("user", params.user);
  add("password", params.password);
  const std::string timeout = "10";
  add("connect_timeout", timeout);
  const std::string application = "velmoatualiza";
  add("application_name", application);
  keys.push_back(nullptr);
  values.push_back(nullptr);

  postgres::ConnectionHandle conn(PQconnectdbParams(keys.data(), values.data(), 0));
  if (!conn) {
    throw Error("PostgreSQL", "08001", Error::Category::Connection, "",
                "out of memory while connecting", false);
  }
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    std::string message = PQerrorMessage(conn.get());
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
    throw Error("PostgreSQL", "08001", Error::Category::Connection, "", message, false);
  }
  // Notices ("already exists, skipping") are not failures and must not reach the screen.
  PQsetNoticeProcessor(
      conn.get(), [](void*, const char*) {}, nullptr);
  return std::make_unique<postgres::Connection>(std::move(conn), params.database);
}

std::string numbered_placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int number = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      // Copy the quoted part whole; a doubled quote stays inside it, and E'...' strings
      // escape with a backslash.
      const bool backslashes = c == '\'' && i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e');
      out += c;
      for (++i; i < sql.size(); ++i) {
        out += sql[i];
        if (backslashes && sql[i] == '\\' && i + 1 < sql.size()) {
          out += sql[++i];
        } else if (sql[i] == c) {
          if (i + 1 < sql.size() && sql[i + 1] == c) {
            out += sql[++i];
          } else {
            break;
          }
        }
      }
    } else if (c == '?') {
      out += "$" + std::to_string(++number);
    } else {
      out += c;
    }
  }
  return out;
}

Connection::Connection(ConnectionHandle handle, std::string database)
    : Engine("PostgreSQL", std::move(database)), conn_(std::move(handle)) {}

Result Connection::execute(std::string_view sql, const Params& params) {
  constexpr Oid kByteaOid = 17;
  const std::string text = numbered_placeholders(sql);
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  std::vector<Oid> types;
  for (const Param& p : params) {
    values.push_back(p.kind == Param::Kind::Null ? nullptr : p.value.data());
    lengths.push_back(static_cast<int>(p.value.size()));
    formats.push_back(p.kind == Param::Kind::Bytes ? 1 : 0);  // bytea in binary is the bytes
    types.push_back(p.kind == Param::Kind::Bytes ? kByteaOid : 0);
  }
  count_statement();
  ResultHandle result(PQexecParams(conn_.get(), text.c_str(), static_cast<int>(params.size()),
                                   types.data(), values.data(), lengths.data(), formats.data(), 0));
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw make_error(conn_.get(), result.get(), sql);
  return to_result(result.get());
}

}  // namespace velmo::sqldriver::postgres
