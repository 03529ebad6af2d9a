// The driver's shared vocabulary: field descriptors, open modes and what an open came to, the
// error types and where to connect. Everything in the driver includes this; the engines and
// the dialects include nothing above it, so they never see the Driver class they serve.
#pragma once

#include <chrono>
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
enum class TableOpenFailure {
  None,
  HeldExclusively,  // another connection uses the table exclusively (shared open refused)
  InUse,            // another connection has the table open (exclusive open refused)
  Missing,          // no such table
  Other,            // the server failed, or the names were not valid; the reason is in the log
};

// Why a connection was refused, sorted by what can help. Busy: the server is full or starting
// or stopping, so waiting helps and the configuration is right. Configuration: what velmo.ini
// says (user, password, database, host name) or what the server accepts of the client is
// wrong. Unreachable: no server answered at the address in time; the system treats it as a
// configuration to check. Unsupported: the server answered, and is one this program does not
// serve; neither waiting nor another configuration helps.
enum class Refusal { None, Busy, Configuration, Unreachable, Unsupported };

class Error : public std::runtime_error {
 public:
  // NoAnswer: the server sent nothing within the client's limit (frozen, or cut off without a
  // word); the connection is given up. ReadOnly: the database refuses every change.
  // Unsupported: the server is one this program does not serve (too old), found at connect.
  enum class Category {
    Connection,
    Constraint,
    Lock,
    NotFound,
    NoAnswer,
    ReadOnly,
    Unsupported,
    Other
  };
  // `refusal`: what a connection refused with this error comes to, as the engine that made
  // it sorts its codes.
  Error(std::string engine, std::string code, Category category, std::string statement,
        const std::string& message, bool connection_usable,
        Refusal refusal = Refusal::Configuration);
  const std::string& engine() const { return engine_; }
  const std::string& code() const { return code_; }  // SQLSTATE or native error number
  Category category() const { return category_; }
  const std::string& statement() const { return statement_; }
  // False when the failure broke the connection: nothing more can be done on it.
  bool connection_usable() const { return connection_usable_; }
  Refusal refusal() const { return refusal_; }
  // Whether nothing more can be done on the connection: the server went silent, or the
  // connection broke.
  bool connection_gone() const;
  // Whether nothing more can be done at all: the connection is gone, or the database takes
  // no changes.
  bool is_fatal() const;
  // Throws this failure as the FatalError or RecoverableError it is. The driver throws its
  // failures only so, so that a caller's catch says which it can get past.
  [[noreturn]] void raise() const;

 private:
  std::string engine_, code_;
  Category category_;
  std::string statement_;
  bool connection_usable_;
  Refusal refusal_;
};

// A failure that leaves nothing more to do; the caller lets it pass to whoever ends the work.
class FatalError : public Error {
 public:
  explicit FatalError(const Error& error) : Error(error) {}
};

// A failure of one request (a statement refused, a lock not had, a bad name) on a connection
// and a database that go on: the caller may tell it and carry on.
class RecoverableError : public Error {
 public:
  explicit RecoverableError(const Error& error) : Error(error) {}
};

// How long the server and the client wait. Nothing waits without end: the server cuts a lock
// wait or a statement that runs too long, and the client gives up a server that sends nothing
// a little after the server's own longest limit (a frozen server cannot cut anything).
// Structure changes (ALTER, CREATE, a whole table rewritten) get a longer statement limit than
// record reads and writes, which read a window of records at a time.
struct Limits {
  std::chrono::milliseconds connect{10'000};    // reaching the server and logging in
  std::chrono::milliseconds lock{20'000};       // a lock the server waits for
  std::chrono::milliseconds statement{40'000};  // a record read or write, a lock statement
  std::chrono::milliseconds structure{90'000};  // a structure change
  std::chrono::milliseconds answer{105'000};    // the client's wait for any answer

  // The same limits divided by `divisor` (the connect limit kept), for tests that freeze a
  // server and must not wait minutes for it.
  Limits divided(int divisor) const;
};

// How a connection protects itself, for every connection of a deployment.
enum class TlsMode {
  Prefer,   // encrypted when the server offers it, nothing checked
  Require,  // encrypted or no connection, nothing checked
  Verify,   // encrypted, the server's certificate chain and host name checked
};

struct TlsSettings {
  TlsMode mode = TlsMode::Prefer;
  // The CA certificate(s) in PEM that Verify trusts; unused by the other modes.
  std::string ca_file;
  bool operator==(const TlsSettings&) const = default;
};

// Where to connect: the values of the connection string, each handed to the client library
// on its own. Empty means "not given" (the library's default applies). The port is never in a
// connection string (a station takes its servers' ports from the client libraries' environment);
// tests set it to reach a server of their own.
struct ConnectParams {
  std::string host, database, user, password, port;
  Limits limits;
  TlsSettings tls;
};

// How a refused connection is sorted: as its engine sorted the error, but a refusal of
// encryption is a configuration to check, whatever its code.
Refusal sort_refusal(const Error& error);

}  // namespace velmo::sqldriver
