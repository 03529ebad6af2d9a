// Connecting to PostgreSQL and running statements through libpq.
#include "data/sqldriver/postgres/connection.h"

#include <algorithm>
#include <optional>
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
  add("port", params.port);
  add("dbname", params.database);
  add("user", params.user);
  add("password", params.password);
  const std::string timeout = "10";
  add("connect_timeout", timeout);
  const std::string application = "velmoatualiza";
  add("application_name", application);
  // Dates come back as YYYY-MM-DD whatever the server's default, so that a query that does
  // not name its columns (an open's first records) reads them all the same.
  const std::string options = "-c DateStyle=ISO,YMD";
  add("options", options);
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
  // Only E'...' strings escape with a backslash.
  return replace_placeholders(
      sql, "'\"",
      [sql](char quote, std::size_t at) {
        return quote == '\'' && at > 0 && (sql[at - 1] == 'E' || sql[at - 1] == 'e');
      },
      [](std::size_t n) { return "$" + std::to_string(n + 1); });
}

Connection::Connection(ConnectionHandle handle, std::string database)
    : Engine("PostgreSQL", std::move(database)), conn_(std::move(handle)) {}

bool Connection::send(const Statement& statement) {
  constexpr Oid kByteaOid = 17;
  const std::string text = numbered_placeholders(statement.sql);
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  std::vector<Oid> types;
  for (const Param& p : statement.params) {
    values.push_back(p.kind == Param::Kind::Null ? nullptr : p.value.data());
    lengths.push_back(static_cast<int>(p.value.size()));
    formats.push_back(p.kind == Param::Kind::Bytes ? 1 : 0);  // bytea in binary is the bytes
    types.push_back(p.kind == Param::Kind::Bytes ? kByteaOid : 0);
  }
  return PQsendQueryParams(conn_.get(), text.c_str(), static_cast<int>(statement.params.size()),
                           types.data(), values.data(), lengths.data(), formats.data(), 0) == 1;
}

BatchResult Connection::execute_batch(const std::vector<Statement>& statements) {
  BatchResult out;
  if (statements.empty()) return out;
  count_batch(statements.size());
  PGconn* c = conn_.get();
  // One statement needs no pipeline: send it, read its results.
  if (statements.size() == 1) {
    if (!send(statements[0])) {
      out.error = make_error(c, nullptr, statements[0].sql);
      return out;
    }
    // The failure is judged once every result is in, so that a connection the server ended
    // is known to be gone.
    ResultHandle failed;
    while (PGresult* raw = PQgetResult(c)) {
      ResultHandle r(raw);
      const ExecStatusType status = PQresultStatus(r.get());
      if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        if (out.results.empty()) out.results.push_back(to_result(r.get()));
      } else if (!failed) {
        failed = std::move(r);
      }
    }
    if (failed) {
      out.results.clear();
      out.error = make_error(c, failed.get(), statements[0].sql);
    } else if (out.results.empty()) {
      out.error = make_error(c, nullptr, statements[0].sql);
    }
    return out;
  }

  // Several: one pipeline with one sync at its end, so that a failure skips the rest.
  if (PQenterPipelineMode(c) != 1) {
    out.error = make_error(c, nullptr, statements[0].sql);
    return out;
  }
  std::size_t sent = 0;
  while (sent < statements.size() && send(statements[sent])) ++sent;
  const bool synced = PQpipelineSync(c) == 1;
  if (sent < statements.size() || !synced) {
    // libpq refuses to queue only when the connection is gone.
    out.error = make_error(c, nullptr, statements[std::min(sent, statements.size() - 1)].sql);
    PQexitPipelineMode(c);
    return out;
  }
  ResultHandle failed;
  std::size_t failed_at = 0;
  bool lost = false;
  for (std::size_t i = 0; i < sent; ++i) {
    ResultHandle r(PQgetResult(c));
    if (!r) {
      if (!failed) {
        lost = true;
        failed_at = i;
      }
      break;
    }
    const ExecStatusType status = PQresultStatus(r.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      if (!failed && !lost) out.results.push_back(to_result(r.get()));
    } else if (status != PGRES_PIPELINE_ABORTED && !failed) {
      failed = std::move(r);
      failed_at = i;
    }
    // Each statement's results end with a null.
    while (PGresult* rest = PQgetResult(c)) PQclear(rest);
  }
  // The sync's own result, then out of pipeline mode.
  for (int guard = 0; guard < 4 && PQexitPipelineMode(c) != 1; ++guard) {
    PGresult* rest = PQgetResult(c);
    if (rest) PQclear(rest);
  }
  if (failed || lost) out.error = make_error(c, failed.get(), statements[failed_at].sql);
  // A transaction the batch began and a failure stopped is not left open behind it.
  if (out.error && PQtransactionStatus(c) == PQTRANS_INERROR) {
    ResultHandle rollback(PQexec(c, "ROLLBACK"));
  }
  return out;
}

}  // namespace velmo::sqldriver::postgres
