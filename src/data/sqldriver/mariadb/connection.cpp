// Connecting to MariaDB/MySQL and running statements through Connector/C.
#include "data/sqldriver/mariadb/connection.h"

#include <errmsg.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "data/sqldriver/mariadb/connect.h"
#include "data/sqldriver/mariadb/error.h"
#include "data/sqldriver/mariadb/statement.h"
#include "data/sqldriver/tls.h"

namespace velmo::sqldriver {
namespace {

// The library's own start-up is not thread-safe; connections made on several threads at once
// must find it done.
void init_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

const char* or_null(const std::string& value) { return value.empty() ? nullptr : value.c_str(); }

// "40.000": the server takes its statement limit in seconds, to the millisecond.
std::string decimal_seconds(std::chrono::milliseconds limit) {
  const std::string millis = std::to_string(1000 + limit.count() % 1000).substr(1);
  return std::to_string(limit.count() / 1000) + "." + millis;
}

}  // namespace

namespace mariadb {

std::unique_ptr<Engine> connect(const ConnectParams& params) {
  init_library_once();
  mariadb::ConnectionHandle conn(mysql_init(nullptr));
  if (!conn) {
    refused_connection(CR_OUT_OF_MEMORY, "out of memory while connecting").raise();
  }
  auto seconds = [](std::chrono::milliseconds limit) {
    return static_cast<unsigned int>(std::max<std::int64_t>((limit.count() + 999) / 1000, 1));
  };
  unsigned int timeout = seconds(params.limits.connect);
  mysql_options(conn.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  // The client gives up a server that sends or takes nothing for a little longer than the
  // server's own longest limit.
  unsigned int answer = seconds(params.limits.answer);
  mysql_options(conn.get(), MYSQL_OPT_READ_TIMEOUT, &answer);
  mysql_options(conn.get(), MYSQL_OPT_WRITE_TIMEOUT, &answer);
  mysql_options(conn.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const MariadbTlsOptions tls = mariadb_tls_options(params.tls);
  mysql_ssl_set(conn.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
  const my_bool on = 1;
  if (tls.enforce) {
    mysql_optionsv(conn.get(), MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_optionsv(conn.get(), MARIADB_OPT_TLS_PEER_FP, "");
  }
  if (!tls.allowed_plugins.empty())
    mysql_optionsv(conn.get(), MARIADB_OPT_RESTRICTED_AUTH, tls.allowed_plugins.c_str());
  if (tls.verify_server_cert) {
    mysql_optionsv(conn.get(), MYSQL_OPT_SSL_CA, tls.ca_file.c_str());
    mysql_optionsv(conn.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
  }
  // Port 0 and no socket: the library takes MYSQL_TCP_PORT / MYSQL_UNIX_PORT from the
  // environment, else its built-in defaults; "localhost" means the local socket.
  unsigned int port = 0;
  std::from_chars(params.port.data(), params.port.data() + params.port.size(), port);
  if (!mysql_real_connect(conn.get(), or_null(params.host), or_null(params.user),
                          or_null(params.password), or_null(params.database), port, nullptr,
                          CLIENT_FOUND_ROWS | CLIENT_MULTI_STATEMENTS)) {
    refused_connection(mysql_errno(conn.get()), mysql_error(conn.get())).raise();
  }
  // The library refused such a server before the login; a session that is clear all the same
  // (another build of the library) is not used.
  if (tls.enforce && mysql_get_ssl_cipher(conn.get()) == nullptr) {
    refused_connection(CR_SSL_CONNECTION_ERROR, std::string(kClearSessionRefused)).raise();
  }
  const ServerVersion server = server_version(mysql_get_server_info(conn.get()));
  if (const std::string why = unsupported_reason(server); !why.empty())
    Error(kEngineName, "", Error::Category::Unsupported, "", why, false, Refusal::Unsupported)
        .raise();
  return std::make_unique<mariadb::MariadbEngine>(std::move(conn), params.database, params.limits,
                                                  server);
}

MariadbEngine::MariadbEngine(ConnectionHandle handle, std::string database, Limits limits,
                             ServerVersion server)
    : Engine(kEngineName, std::move(database)),
      conn_(std::move(handle)),
      limits_(limits),
      server_(std::move(server)) {
  // A known mode whatever the server's configuration: refuse bad values rather than store
  // something else. The server cuts lock waits (tables, records) and long statements: MariaDB
  // every statement (max_statement_time, in seconds), MySQL reads only (max_execution_time, in
  // milliseconds); there a structure change is bounded by its wait for the table and by the
  // client's time-out for an answer.
  const auto lock_seconds = std::max<std::int64_t>((limits_.lock.count() + 999) / 1000, 1);
  const std::string lock = std::to_string(lock_seconds);
  const std::string statement_limit =
      server_.mariadb ? "max_statement_time = " + decimal_seconds(limits_.statement)
                      : "max_execution_time = " + std::to_string(limits_.statement.count());
  session_ = {
      "SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,"
      "ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION', lock_wait_timeout = " +
          lock + ", innodb_lock_wait_timeout = " + lock + ", " + statement_limit,
      {}};
  // A structure change may rewrite a whole table: it gets the longer limit.
  if (server_.mariadb)
    structure_limit_ = {"SET SESSION max_statement_time = " + decimal_seconds(limits_.structure),
                        {}};
  setup_ = {session_};
}

BatchResult MariadbEngine::execute_batch(const std::vector<Statement>& statements) {
  if (statements.empty()) return {};
  count_batch(statements);
  std::vector<Statement> all = std::move(setup_);
  setup_.clear();
  const bool set_up = !all.empty();
  // A structure change runs under the raised limit, and a batch that changes the session's
  // settings (a structure change's own) ends by putting them back, in the same round trip:
  // SET STATEMENT, which bounds one statement alone, is MariaDB's only.
  bool structure = false, settings = false;
  for (const Statement& statement : statements) {
    structure = structure || is_structure_change(statement.sql);
    settings = settings || statement.sql.rfind("SET ", 0) == 0;
  }
  const bool raised = structure && !structure_limit_.sql.empty();
  if (raised) all.push_back(structure_limit_);
  const std::size_t skip = all.size();
  all.insert(all.end(), statements.begin(), statements.end());
  const bool restores = raised || settings;
  if (restores) all.push_back(session_);
  const auto started = std::chrono::steady_clock::now();
  BatchResult ran = run_batch(conn_.get(), all);
  // Stopped short of the settings: they go in front of the next batch.
  if ((set_up || restores) && ran.results.size() < all.size()) setup_ = {session_};
  BatchResult out;
  out.error = std::move(ran.error);
  for (std::size_t i = skip; i < ran.results.size() && i < skip + statements.size(); ++i)
    out.results.push_back(std::move(ran.results[i]));
  // The library tells a read that timed out as a lost connection; the time it took tells
  // them apart.
  if (out.error && !out.error->connection_usable() &&
      std::chrono::steady_clock::now() - started >= limits_.answer) {
    out.error =
        Error(kEngineName, out.error->code(), Error::Category::NoAnswer, out.error->statement(),
              std::string(out.error->what()) + " (no answer within " +
                  std::to_string(limits_.answer.count() / 1000) + " s; the connection is given up)",
              false, out.error->refusal());
  }
  return out;
}

bool is_structure_change(std::string_view sql) {
  for (const std::string_view kind : {"ALTER ", "CREATE ", "DROP ", "RENAME "})
    if (sql.substr(0, kind.size()) == kind) return true;
  return false;
}

}  // namespace mariadb
}  // namespace velmo::sqldriver
