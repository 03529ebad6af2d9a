// Connecting to PostgreSQL and running statements through libpq.
#include "data/sqldriver/postgres/connection.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "data/sqldriver/postgres/certificate_check.h"
#include "data/sqldriver/postgres/connect.h"
#include "data/sqldriver/postgres/error.h"
#include "data/sqldriver/postgres/result.h"
#include "data/sqldriver/tls.h"
#include "platform/socket_wait.h"

namespace velmo::sqldriver::postgres {

namespace {

std::string without_line_end(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message;
}

// The SQLSTATE of a refusal the server sent while logging in: libpq keeps it only in the
// message, whose verbose form reads "... FATAL:  53300:  sorry, too many clients already".
std::string refusal_state(const std::string& message) {
  for (std::size_t at = message.find(":  "); at != std::string::npos;
       at = message.find(":  ", at + 1)) {
    if (at + 8 >= message.size() || message[at + 8] != ':') continue;
    const std::string state = message.substr(at + 3, 5);
    bool plain = true;
    for (const char c : state) plain = plain && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'));
    if (plain) return state;
  }
  return {};
}

std::string seconds_setting(std::chrono::milliseconds limit) {
  return std::to_string(std::max<std::int64_t>(limit.count(), 1)) + "ms";
}

}  // namespace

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
  const std::string application = "velmoatualiza";
  add("application_name", application);
  // Dates come back as YYYY-MM-DD whatever the server's default, so that a query that does
  // not name its columns (an open's first records) reads them all the same. The server cuts
  // a lock wait and a statement past their limits; a structure change raises its own.
  const std::string options =
      "-c DateStyle=ISO,YMD -c lock_timeout=" + seconds_setting(params.limits.lock) +
      " -c statement_timeout=" + seconds_setting(params.limits.statement);
  add("options", options);
  const auto tls = postgres_tls_options(params.tls);
  for (const auto& [key, value] : tls) add(key.c_str(), value);
  keys.push_back(nullptr);
  values.push_back(nullptr);

  postgres::ConnectionHandle conn(PQconnectStartParams(keys.data(), values.data(), 0));
  if (!conn) {
    refused_connection("", "out of memory while connecting").raise();
  }
  // The server's SQLSTATE of a refusal reaches the message only in the verbose form.
  PQsetErrorVerbosity(conn.get(), PQERRORS_VERBOSE);
  const auto deadline = std::chrono::steady_clock::now() + params.limits.connect;
  PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
  while (PQstatus(conn.get()) != CONNECTION_BAD && polled != PGRES_POLLING_OK &&
         polled != PGRES_POLLING_FAILED) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const auto waited =
        left.count() <= 0
            ? platform::SocketWait::TimedOut
            : platform::wait_for_socket(PQsocket(conn.get()), polled == PGRES_POLLING_READING,
                                        polled == PGRES_POLLING_WRITING, left);
    if (waited == platform::SocketWait::TimedOut) {
      refused_connection("", "no answer from the server within " +
                                 std::to_string(params.limits.connect.count() / 1000) +
                                 " s while connecting")
          .raise();
    }
    polled = PQconnectPoll(conn.get());
  }
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    std::string message = without_line_end(PQerrorMessage(conn.get()));
    if (params.tls.mode == TlsMode::Verify &&
        message.find("certificate verify failed") != std::string::npos) {
      const char* port = PQport(conn.get());
      if (const auto problem = certificate_problem(params.host, port ? port : "",
                                                   params.tls.ca_file, params.limits.connect))
        message += " (" + *problem + ")";
    }
    refused_connection(refusal_state(message), message).raise();
  }
  PQsetErrorVerbosity(conn.get(), PQERRORS_DEFAULT);
  // Notices ("already exists, skipping") are not failures and must not reach the screen.
  PQsetNoticeProcessor(
      conn.get(), [](void*, const char*) {}, nullptr);
  // Sending and reading wait on the socket here, each wait limited.
  PQsetnonblocking(conn.get(), 1);
  return std::make_unique<postgres::PostgresEngine>(std::move(conn), params.database,
                                                    params.limits);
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

PostgresEngine::PostgresEngine(ConnectionHandle handle, std::string database, Limits limits)
    : Engine(kEngineName, std::move(database)), conn_(std::move(handle)), limits_(limits) {}

bool PostgresEngine::wait(bool read, bool write) {
  if (silent_) return false;
  if (platform::wait_for_socket(PQsocket(conn_.get()), read, write, limits_.answer) ==
      platform::SocketWait::TimedOut) {
    silent_ = true;
  }
  return !silent_;
}

bool PostgresEngine::flush() {
  for (;;) {
    const int flushed = PQflush(conn_.get());
    if (flushed <= 0) return !silent_;  // all sent, or a failure the results will tell
    // The server may be sending while it takes in what is sent: both are waited for.
    if (!wait(true, true)) return false;
    if (PQconsumeInput(conn_.get()) == 0) return true;
  }
}

bool PostgresEngine::next_result(ResultHandle& result) {
  result.reset();
  while (PQisBusy(conn_.get())) {
    if (!wait(true, false)) return false;
    if (PQconsumeInput(conn_.get()) == 0) break;  // the connection failed: the result tells
  }
  result.reset(PQgetResult(conn_.get()));
  return true;
}

BatchResult PostgresEngine::gave_up(std::string_view statement) const {
  BatchResult out;
  out.error = no_answer(statement);
  return out;
}

Error PostgresEngine::no_answer(std::string_view statement) const {
  return Error(kEngineName, "", Error::Category::NoAnswer, std::string(statement),
               "no answer from the server within " + std::to_string(limits_.answer.count() / 1000) +
                   " s; the connection is given up",
               false);
}

bool PostgresEngine::send(const Statement& statement) {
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

BatchResult PostgresEngine::execute_batch(const std::vector<Statement>& statements) {
  if (statements.empty()) return {};
  count_batch(statements);
  // A server given up once is not waited for again (the tables' closes at the end).
  if (silent_) return gave_up(statements[0].sql);
  // One statement needs no pipeline: send it, read its results. Several: one pipeline with
  // one sync at its end, so that a failure skips the rest.
  return statements.size() == 1 ? execute_single(statements[0]) : execute_pipeline(statements);
}

BatchResult PostgresEngine::execute_single(const Statement& statement) {
  PGconn* c = conn_.get();
  BatchResult out;
  if (!send(statement)) {
    out.error = make_error(c, nullptr, statement.sql);
    return out;
  }
  // The failure is judged once every result is in, so that a connection the server ended
  // is known to be gone.
  ResultHandle failed;
  ResultHandle r;
  if (!flush()) return gave_up(statement.sql);
  for (;;) {
    if (!next_result(r)) return gave_up(statement.sql);
    if (!r) break;
    const ExecStatusType status = PQresultStatus(r.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      if (out.results.empty()) out.results.push_back(to_result(r.get()));
    } else if (!failed) {
      failed = std::move(r);
    }
  }
  if (failed) {
    out.results.clear();
    out.error = make_error(c, failed.get(), statement.sql);
  } else if (out.results.empty()) {
    out.error = make_error(c, nullptr, statement.sql);
  }
  return out;
}

BatchResult PostgresEngine::execute_pipeline(const std::vector<Statement>& statements) {
  PGconn* c = conn_.get();
  BatchResult out;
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
  if (!flush()) return gave_up(statements[0].sql);
  ResultHandle failed;
  std::size_t failed_at = 0;
  bool lost = false;
  for (std::size_t i = 0; i < sent; ++i) {
    ResultHandle r;
    if (!next_result(r)) return gave_up(statements[i].sql);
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
    ResultHandle rest;
    while (next_result(rest) && rest) {
    }
    if (silent_) return gave_up(statements[i].sql);
  }
  // The sync's own result, then out of pipeline mode.
  for (int guard = 0; guard < 4 && PQexitPipelineMode(c) != 1; ++guard) {
    ResultHandle rest;
    if (!next_result(rest)) break;
  }
  if (silent_) return gave_up(statements[0].sql);
  if (failed || lost) out.error = make_error(c, failed.get(), statements[failed_at].sql);
  // A transaction the batch began and a failure stopped is not left open behind it.
  if (out.error && PQtransactionStatus(c) == PQTRANS_INERROR && PQsendQuery(c, "ROLLBACK") == 1 &&
      flush()) {
    ResultHandle rest;
    while (next_result(rest) && rest) {
    }
  }
  return out;
}

}  // namespace velmo::sqldriver::postgres
