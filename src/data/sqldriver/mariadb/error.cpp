// Maps MariaDB's error numbers (server and client) to the driver's error categories.
#include "data/sqldriver/mariadb/error.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <charconv>

namespace velmo::sqldriver::mariadb {

bool breaks_connection(unsigned int error_number) {
  switch (error_number) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    // An encrypted session that the server ends reads as a TLS failure, not as a lost server.
    case CR_SSL_CONNECTION_ERROR:
    case ER_CONNECTION_KILLED:
    case ER_SERVER_SHUTDOWN:
      return true;
    default:
      return false;
  }
}

Error::Category category_of(unsigned int error_number) {
  if (breaks_connection(error_number)) return Error::Category::Connection;
  switch (error_number) {
    case ER_ACCESS_DENIED_ERROR:
    case ER_DBACCESS_DENIED_ERROR:
    case ER_BAD_DB_ERROR:
    case CR_UNKNOWN_HOST:
      return Error::Category::Connection;
    case ER_DUP_ENTRY:
    case ER_DUP_KEY:
    case ER_BAD_NULL_ERROR:
    case ER_ROW_IS_REFERENCED_2:
    case ER_NO_REFERENCED_ROW_2:
    case ER_DUP_ENTRY_WITH_KEY_NAME:
      return Error::Category::Constraint;
    case ER_LOCK_WAIT_TIMEOUT:
    case ER_LOCK_DEADLOCK:
      return Error::Category::Lock;
    // A statement the server cut at its time limit: as far as the run goes, no answer came.
    case ER_STATEMENT_TIMEOUT:
      return Error::Category::NoAnswer;
    case ER_OPTION_PREVENTS_STATEMENT:  // the server runs --read-only
    case ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION:
      return Error::Category::ReadOnly;
    case ER_NO_SUCH_TABLE:
    case ER_BAD_TABLE_ERROR:
    case ER_BAD_FIELD_ERROR:
    case ER_UNKNOWN_SEQUENCES:
      return Error::Category::NotFound;
    default:
      return Error::Category::Other;
  }
}

Refusal refusal_of(unsigned int error_number) {
  switch (error_number) {
    case ER_CON_COUNT_ERROR:
    case ER_TOO_MANY_USER_CONNECTIONS:  // the server's setting for every user
    case ER_USER_LIMIT_REACHED:         // the account's own
    case ER_SERVER_SHUTDOWN:
      return Refusal::Busy;
    case CR_CONNECTION_ERROR:  // nothing listens at the address
    case CR_CONN_HOST_ERROR:
    case CR_SERVER_LOST:  // the server went silent while logging in
      return Refusal::Unreachable;
    default:
      return Refusal::Configuration;
  }
}

unsigned int server_error_in(unsigned int error_number, std::string_view message) {
  // Connector/C: "... The authenticity of the following error cannot be verified: %d - %s".
  // Whoever can forge it can as well cut the connection; at worst it makes a station wait.
  constexpr std::string_view kWrapped = "error cannot be verified: ";
  if (error_number != CR_CONNECTION_ERROR) return error_number;
  const auto at = message.find(kWrapped);
  if (at == std::string_view::npos) return error_number;
  const std::string_view rest = message.substr(at + kWrapped.size());
  unsigned int inner = 0;
  const auto [end, problem] = std::from_chars(rest.data(), rest.data() + rest.size(), inner);
  return problem == std::errc() && end != rest.data() ? inner : error_number;
}

Error make_error(unsigned int error_number, std::string message, std::string_view statement) {
  return Error(kEngineName, std::to_string(error_number), category_of(error_number),
               std::string(statement), message, !breaks_connection(error_number),
               refusal_of(error_number));
}

Error refused_connection(unsigned int error_number, const std::string& message) {
  const unsigned int number = server_error_in(error_number, message);
  return Error(kEngineName, std::to_string(number), Error::Category::Connection, "", message, false,
               refusal_of(number));
}

}  // namespace velmo::sqldriver::mariadb
