// Connecting to MariaDB/MySQL and running statements through Connector/C.
#include "data/sqldriver/mariadb/connection.h"

#include <charconv>
#include <mutex>

#include "data/sqldriver/mariadb/connect.h"
#include "data/sqldriver/mariadb/error.h"
#include "data/sqldriver/mariadb/statement.h"

namespace velmo::sqldriver {
namespace {

// The library's own start-up is not thread-safe; connections made on several threads at once
// must find it done.
void init_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

const char* or_null(const std::string& value) { return value.empty() ? nullptr : value.c_str(); }

}  // namespace

namespace mariadb {

std::unique_ptr<Engine> connect(const ConnectParams& params) {
  init_library_once();
  mariadb::ConnectionHandle conn(mysql_init(nullptr));
  if (!conn) {
    throw Error("MariaDB", "2008", Error::Category::Connection, "",
                "out of memory while connecting", false);
  }
  unsigned int timeout = 10;
  mysql_options(conn.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_options(conn.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // Port 0 and no socket: the library takes MYSQL_TCP_PORT / MYSQL_UNIX_PORT from the
  // environment, else its built-in defaults; "localhost" means the local socket.
  unsigned int port = 0;
  std::from_chars(params.port.data(), params.port.data() + params.port.size(), port);
  if (!mysql_real_connect(conn.get(), or_null(params.host), or_null(params.user),
                          or_null(params.password), or_null(params.database), port, nullptr,
                          CLIENT_FOUND_ROWS | CLIENT_MULTI_STATEMENTS)) {
    const unsigned int number = mysql_errno(conn.get());
    throw Error("MariaDB", std::to_string(number), Error::Category::Connection, "",
                mysql_error(conn.get()), false);
  }
  auto engine = std::make_unique<mariadb::Connection>(std::move(conn), params.database);
  // A known mode whatever the server's configuration: refuse bad values rather than store
  // something else.
  engine->set_up_with(
      {{"SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,"
        "ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION'",
        {}}});
  return engine;
}

Connection::Connection(ConnectionHandle handle, std::string database)
    : Engine("MariaDB", std::move(database)), conn_(std::move(handle)) {}

BatchResult Connection::execute_batch(const std::vector<Statement>& statements) {
  if (statements.empty()) return {};
  count_batch(statements.size());
  if (setup_.empty()) return run_batch(conn_.get(), statements);
  std::vector<Statement> all = std::move(setup_);
  setup_.clear();
  const std::size_t skip = all.size();
  all.insert(all.end(), statements.begin(), statements.end());
  BatchResult ran = run_batch(conn_.get(), all);
  BatchResult out;
  out.error = std::move(ran.error);
  for (std::size_t i = skip; i < ran.results.size(); ++i)
    out.results.push_back(std::move(ran.results[i]));
  return out;
}

}  // namespace mariadb
}  // namespace velmo::sqldriver
