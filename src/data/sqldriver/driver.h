// The record-table layer over PostgreSQL and MariaDB/MySQL: tables opened under aliases,
// one current table, records in record-number order, buffered writes, index bags and tags,
// record locks and exclusive use held by the server against the connection.
// It is written once above the engine interface (engine.h); the engines live in
// postgres/ and mariadb/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/sqldriver/types.h"

namespace velmo::sqldriver {

// What an open came to: `failure` is None when the alias is open and current. Tests as true
// exactly then, so that "if (!db.open(...))" asks whether the open failed.
struct OpenResult {
  TableOpenFailure failure = TableOpenFailure::None;
  explicit operator bool() const { return failure == TableOpenFailure::None; }
  // The open-failure flag: a shared open prevented by another's exclusive use.
  bool held_exclusively() const { return failure == TableOpenFailure::HeldExclusively; }
};

class Engine;
class SqlDialect;
struct Result;
class SqlLog;

// A statement on a table of the launcher's own that is no record table (no record numbers, no
// tags): the caller's SQL with "?" for each value, written with the connection's dialect. A
// value is text, bytes (kept byte for byte) or NULL.
struct PlainValue {
  enum class Kind { Text, Bytes, Null };
  Kind kind = Kind::Null;
  std::string value;
  static PlainValue text(std::string v) { return {Kind::Text, std::move(v)}; }
  static PlainValue bytes(std::string v) { return {Kind::Bytes, std::move(v)}; }
  static PlainValue null() { return {}; }
};
struct PlainStatement {
  std::string sql;
  std::vector<PlainValue> values;
};
// Every row of a statement's result, NULL as nullopt.
using PlainRows = std::vector<std::vector<std::optional<std::string>>>;
struct OpenTable;
struct DriverConnection;

// What an open reads in the same round trip as its lock and the table's structure.
struct OpenReads {
  // The first window of records, as the first look at a record would read it.
  bool first_records = false;
  // The table's registered tags, which attach_bag, list_indexes and a structure change of
  // the open table then take from the open instead of asking the server again.
  bool tags = false;
};

// Failures of a server, and calls the driver cannot carry out (no current table, a name that
// is not a plain identifier, a value a field cannot hold), are written to the log and thrown:
// as FatalError when nothing more can be done on the connection or in the database, else as
// RecoverableError. Only where the result itself reports them is nothing thrown:
// add_connection (-1), open (the OpenResult, unless the server went silent or the connection
// was lost) and create_tag (false).
class Driver {
 public:
  // `log_file`: the driver's own error log, one line per failure, never a password.
  explicit Driver(std::filesystem::path log_file = "sql1.log");
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Connection string "HST=host;DTB=database;UID=user[;PWD=password]". Returns the connection
  // number (1 or more) or -1 when refused, with the reason in the log. The first success is
  // the default connection of every call that names none (conn 0).
  int add_connection(int type_code, std::string_view connection_string);
  // How the last refused add_connection was refused (None after a success).
  Refusal last_refusal() const { return last_refusal_; }
  // The waits of connections made from now on.
  void set_limits(const Limits& limits) { limits_ = limits; }
  // How every later connection protects itself (the deployment's setting).
  void set_tls(TlsSettings tls) { tls_ = std::move(tls); }

  bool table_exists(std::string_view table, int conn = 0);
  bool index_exists(std::string_view bag, int conn = 0);
  bool name_exists(std::string_view name, int conn = 0);  // a table or a bag of that name
  std::vector<std::string> list_indexes(std::string_view table, int conn = 0);  // tag names

  // Creates the table; fields with a key position form its primary key in that order.
  // Creating a table that another connection creates at the same moment is not an error.
  void create_table(std::string_view table, const FieldList& fields, int conn = 0);

  // Opens the table under `alias` and makes it current, positioned on its first record
  // (read when a record is first looked at, unless `reads` brings it along). Returns whether
  // the alias is open, and if not, why not.
  OpenResult open(std::string_view table, std::string_view alias, OpenMode mode, int conn = 0,
                  OpenReads reads = {});

  bool select(std::string_view alias);  // makes an open alias current
  bool is_open(std::string_view alias) const;
  void close(std::string_view alias);  // writes its pending changes, frees its locks
  void close_all();
  std::string current_alias() const;
  std::string current_table() const;

  // Index bags and tags of the current table. A key the expression language cannot express
  // is refused (false) with the reason in the log.
  bool attach_bag(std::string_view bag);
  bool create_tag(std::string_view bag, std::string_view tag, std::string_view key);

  FieldList structure();  // of the current table; names in upper case
  // The structure of a table without opening it, for a look that must not keep others out;
  // empty when there is no such table. Only an open holds it still.
  FieldList table_structure(std::string_view table, int conn = 0);
  // Gives the current table, opened exclusively under any alias, the new structure in one
  // statement; kept fields keep their values.
  void change_structure(std::string_view table, const FieldList& fields);

  // Records of the current table, in record-number order, deleted ones hidden. go_top reads
  // the first window again, unless the window's first record is the table's first and this
  // station holds it: then nobody can have changed it, and what was put on it stays
  // buffered.
  void go_top();
  void skip();
  // eof, recno and get may read the first window of a table opened without it (a round
  // trip), so none of them is const.
  bool eof();
  std::int64_t recno();  // 0 at end of table
  // "C": the bytes padded with blanks to the width; "D": "YYYYMMDD" or 8 blanks; "M": the
  // text; "N": the number as text.
  std::string get(std::string_view field);
  void put(std::string_view field, std::string_view value);  // buffered until commit or move
  // A blank record with the next record number, made current; it reaches the database with
  // the values put on it at the next commit or move.
  void append();

  // The current record; false when another connection holds it. At the end of the table
  // there is no record anyone could hold: true.
  bool lock();
  void unlock();  // every lock of the current table
  void commit();  // pending changes of the current table
  void commit_all();

  // Plain tables (see PlainStatement). The connection's type code (kPostgreSQL or kMySQL), 0
  // when there is no such connection.
  int connection_type(int conn = 0) const;
  // The SQL of the connection's engine, for the plain tables' statements.
  const SqlDialect& dialect(int conn = 0);
  // Runs the statements in order in one round trip; the rows of each. The first failure is
  // thrown (Error), and the statements after it did not run. Nothing is written to the log:
  // the caller says what the failure meant.
  std::vector<PlainRows> run_plain(const std::vector<PlainStatement>& statements, int conn = 0);
  // Creates the plain table `table` with `create_sql` when it is missing, under the same
  // server-side lock as create_table, so that stations starting together make it once; `then`
  // runs in the round trip that ends the section (a failure there undoes the creation too).
  void create_plain_table(std::string_view table, const std::string& create_sql,
                          const std::vector<PlainStatement>& then = {}, int conn = 0);

  // A line in the driver's log for a failure its caller met (the run stopped by it).
  void log_failure(std::string_view operation, std::string_view message) const {
    report(operation, "", message);
  }

  // Statements sent to the servers since the driver was made, and the round trips they
  // took (statements sent together take one), for the benchmarks and tests.
  std::uint64_t statement_count() const;
  std::uint64_t round_trip_count() const;
  // For tests that stop a server at a chosen point: called before every round trip of every
  // connection, now and later, with the connection's count of round trips so far and the
  // statements about to be sent.
  void set_round_trip_hook(
      std::function<void(std::uint64_t, const std::vector<std::string>&)> hook);

 private:
  // Reads the first window of a table that has not been looked at since its open.
  void read_if_unread(OpenTable& table);
  DriverConnection& connection(int conn);
  OpenTable& current();
  // One line in the driver's log.
  void report(std::string_view operation, std::string_view table, std::string_view message) const;
  // What `work` gives; a failure of it gets its line in the log and goes on to the caller.
  template <class Work>
  decltype(auto) reported(std::string_view operation, std::string_view table, Work&& work) const {
    try {
      return work();
    } catch (const Error& e) {
      report(operation, table, e.what());
      throw;
    }
  }
  // After a structure change of `table`: its fields as the server has them now, for every
  // open of it, and their windows read again.
  void reread_after_change(OpenTable& table);
  std::int64_t next_record_number(OpenTable& table);
  std::int64_t repair_counter(Engine& engine, const std::string& table);
  // `found`: the earlier counters' names, one a row.
  void move_over_earlier_counters(Engine& engine, const Result& found);
  void move_over_counter(Engine& engine, const std::string& table);
  std::int64_t last_given(Engine& engine, const std::string& table);
  // The driver's bookkeeping tables (and the key functions PostgreSQL keys call) exist.
  void ensure_own_tables(DriverConnection& connection);

  std::function<void(std::uint64_t, const std::vector<std::string>&)> round_trip_hook_;
  std::filesystem::path log_file_;
  TlsSettings tls_;
  std::unique_ptr<SqlLog> log_;
  std::vector<std::unique_ptr<DriverConnection>> connections_;
  std::map<std::string, std::unique_ptr<OpenTable>, std::less<>> tables_;  // by upper-cased alias
  OpenTable* current_ = nullptr;
  Refusal last_refusal_ = Refusal::None;
  Limits limits_;
};

}  // namespace velmo::sqldriver
