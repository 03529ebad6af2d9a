// Which server of the MySQL family a connection reached, read from the version it gave in its
// greeting, and whether this program serves it. Both servers take the same statements; what
// tells them apart is how each bounds a session's statements.
#pragma once

#include <string>
#include <string_view>

namespace velmo::sqldriver::mariadb {

struct ServerVersion {
  bool mariadb = false;  // else MySQL
  int major = 0, minor = 0, patch = 0;
  std::string text;  // as the server gave it
};

// "8.0.36", "5.7.44-log", "10.11.6-MariaDB-0+deb12u1", "5.5.5-10.3.39-MariaDB": MariaDB when
// the text says so, its "5.5.5-" in front (which old replication clients needed) passed over.
ServerVersion server_version(std::string_view text);

// Empty when this program serves the server; otherwise why not, naming it, for the log.
// The oldest served: MySQL 5.7 (several named locks held at once by one session, generated
// columns with indexes, a time limit for reads), MariaDB 10.2 (generated columns in MySQL's
// form with indexes, defaults for BLOB columns; IF [NOT] EXISTS on columns and indexes and
// max_statement_time came before).
std::string unsupported_reason(const ServerVersion& version);

}  // namespace velmo::sqldriver::mariadb
