// What the tests need to know of each engine, under a name: a test asks the context for the
// engine's SQL or its figures rather than branching on which engine it runs on. Tests tell the
// engines apart only where what they test is an engine's own: its SQL's quoting (the
// placeholders test), a server of their own to start or crash, what one engine alone has (a
// MariaDB login plugin), or what the program itself does by engine (the form's default user).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "data/sqldriver/sql_dialect.h"
#include "support/test_support.h"

namespace velmo::testing {

// What a database user made by a test may do on the test's database.
enum class UserRights {
  ReadOnly,  // read every table
  Records,   // read and write records, never change a table
  All,       // everything, creating tables included
};

// The most round trips a launcher start may make, the connection included, up to the package
// step: on a fresh database, and on one that already holds everything.
struct RoundTripLimits {
  std::uint64_t first, warm;
};

class EngineContext {
 public:
  virtual ~EngineContext() = default;

  virtual Engine engine() const = 0;
  // The engine as the driver's errors name it.
  virtual std::string name() const = 0;
  // The client library's environment variable that gives the server's port.
  virtual std::string port_variable() const = 0;
  // Words of the server's refusal of a wrong password, as the driver logs it.
  virtual std::string refused_password_text() const = 0;
  virtual const sqldriver::SqlDialect& dialect() const = 0;

  // A select-list expression showing the bytes of a character column as text.
  virtual std::string column_bytes(const std::string& column) const = 0;
  // The column of information_schema's tables that names the database a table belongs to.
  virtual std::string database_column() const = 0;
  // A column type for `width` bytes kept as they are, and a literal of bytes given in hex.
  virtual std::string bytes_type(int width) const = 0;
  virtual std::string bytes_literal(const std::string& hex) const = 0;

  // Statements that make a login user with `rights` on `database`, and that drop it again
  // with whatever it owns (given to `heir`).
  virtual std::string create_user_sql(const std::string& database, const std::string& user,
                                      const std::string& password, UserRights rights) const = 0;
  virtual std::string drop_user_sql(const std::string& user, const std::string& heir) const = 0;
  // Statements that make a login user who may do on `database` all that `owner` may, with at
  // most `sessions` sessions at a time: the server refuses more as too many connections.
  virtual std::string limited_user_sql(const std::string& database, const std::string& user,
                                       const std::string& password, const std::string& owner,
                                       int sessions) const = 0;
  // A statement that takes, and holds for its session, the lock the driver takes on record
  // `recno` of `table`, as another station holding it would.
  virtual std::string hold_record_sql(const std::string& database, const std::string& table,
                                      std::int64_t recno) const = 0;
  // Statements that take, and hold for their session, a lock that keeps every other session
  // from reading `table`; and that let it go again.
  virtual std::string hold_table_sql(const std::string& table) const = 0;
  virtual std::string release_table_sql() const = 0;
  // The processes of the server that `scripts/dbservers start DIR` started in `dir`, all of
  // those that serve sessions.
  virtual std::vector<int> server_processes(const std::filesystem::path& dir) const = 0;

  // Ends every other session on `database`; how many it ended.
  virtual int end_other_sessions(const TestDatabase& database) const = 0;
  // Indexes of `table` (of every table when it is empty) whose names match the LIKE `pattern`.
  virtual int count_indexes(const TestDatabase& database, const std::string& table,
                            const std::string& pattern) const = 0;
  // The record numbers of `table`, blank-separated, in the order the server sorts the key of
  // the driver's index `index` (its key kept in `key_column` where keys are columns), ties by
  // record number; "no index <index>" when the server has no such index.
  virtual std::string rows_in_key_order(const TestDatabase& database, const std::string& table,
                                        const std::string& index,
                                        const std::string& key_column) const = 0;
  // Statements that index `table` on the key SQL `expression` (`width` bytes) under `name`,
  // then list each record's number and its key in hex in the index's order.
  virtual std::string index_and_list_key_sql(const std::string& table, const std::string& name,
                                             const std::string& expression, int width) const = 0;

  // Record counters. Statements that take `table`'s counter away, and that put it behind so
  // that it would give `next` next.
  virtual std::string drop_counter_sql(const std::string& table) const = 0;
  virtual std::string counter_behind_sql(const std::string& table, std::int64_t next) const = 0;
  // Statements that give `table` the counter earlier versions made for it, giving `next` next.
  virtual std::string earlier_counter_sql(const std::string& table, std::int64_t next) const = 0;
  // Whether the driver's counters are sequences, and how many sequences `database` holds.
  virtual bool counters_are_sequences() const = 0;
  virtual int count_sequences(const TestDatabase& database) const = 0;

  // Whether the driver keeps a tag's key as a column of its own.
  virtual bool keys_are_columns() const = 0;
  // Statements a structure change takes to widen character fields beyond one that does not.
  virtual unsigned widening_statements() const = 0;
  virtual RoundTripLimits start_round_trips() const = 0;

  // The environment variable in which scripts/dbservers names the port of the engine's server
  // without TLS, and a database every such server has.
  virtual std::string plain_port_variable() const = 0;
  virtual std::string plain_database() const = 0;
  // How many sessions of the table driver (not the asking client's) the server itself counts
  // as encrypted on `database`.
  virtual int encrypted_driver_sessions(const TestDatabase& database) const = 0;
  // A user like limited_user_sql's whom the server lets log in only over TLS (the TLS
  // servers of scripts/dbservers); drop_user_sql drops it.
  virtual std::string encrypted_only_user_sql(const std::string& database, const std::string& user,
                                              const std::string& password,
                                              const std::string& owner) const = 0;
};

const EngineContext& engine_context(Engine engine);

}  // namespace velmo::testing
