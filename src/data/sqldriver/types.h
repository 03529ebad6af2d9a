// The driver's shared vocabulary: field descriptors, open modes and what an open came to, the
// one error type and where to connect. Everything in the driver includes this; the engines and
// the dialects include nothing above it, so they never see the Driver class they serve.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace velmo::sqldriver {

// Type codes of the add-connection operation.
inline constexpr int kMySQL = 3;
inline constexpr int kPostgreSQL = 4;

struct FieldDef {
  std::string name;
  char type = 'C';  // C character (fixed width), D date, M memo, N numeric
  int width = 0;
  int decimals = 0;
  int key_position = 0;  // place in the primary key, 0 = not a key field
  bool operator==(const FieldDef&) const = default;
};
using FieldList = std::vector<FieldDef>;

enum class OpenMode { Shared, Exclusive };

// Why an open did not leave the alias open.
enum class OpenFailure {
  None,
  HeldExclusively,  // another connection uses the table exclusively (shared open refused)
  InUse,            // another connection has the table open (exclusive open refused)
  Missing,          // no such table
  Other,            // the server failed, or the names were not valid; the reason is in the log
};

class Error : public std::runtime_error {
 public:
  enum class Category { Connection, Constraint, Lock, NotFound, Other };
  Error(std::string engine, std::string code, Category category, std::string statement,
        const std::string& message, bool connection_usable);
  const std::string& engine() const { return engine_; }
  const std::string& code() const { return code_; }  // SQLSTATE or native error number
  Category category() const { return category_; }
  const std::string& statement() const { return statement_; }
  // False when the failure broke the connection: nothing more can be done on it.
  bool connection_usable() const { return connection_usable_; }

 private:
  std::string engine_, code_;
  Category category_;
  std::string statement_;
  bool connection_usable_;
};

// Where to connect: the values of the connection string, each handed to the client library
// on its own. Empty means "not given" (the library's default applies). The port is never in a
// connection string (a station takes its servers' ports from the client libraries' environment);
// tests set it to reach a server of their own.
struct ConnectParams {
  std::string host, database, user, password, port;
};

}  // namespace velmo::sqldriver
