// The interface between the record-table layer and a database engine. The layer speaks to a
// connection only through these classes; each engine folder implements them over its client
// library, whose headers never reach the layer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/sqldriver/sql_dialect.h"
#include "data/sqldriver/types.h"

namespace velmo::sqldriver {

// A value bound to a statement placeholder ("?" in the layer's SQL). Bytes go over as bytes
// (bytea / BLOB), so any byte value survives; text is converted by the server to the column's
// type (numbers, dates, names).
struct Param {
  enum class Kind { Text, Bytes, Null };
  Kind kind = Kind::Null;
  std::string value;

  static Param text(std::string v) { return {Kind::Text, std::move(v)}; }
  static Param bytes(std::string v) { return {Kind::Bytes, std::move(v)}; }
  static Param null() { return {Kind::Null, {}}; }
  static Param number(std::int64_t v) { return {Kind::Text, std::to_string(v)}; }
};
using Params = std::vector<Param>;

// A whole result, fetched at once: every value as the bytes the server sent (bytea already
// decoded), NULL as nullopt.
struct Result {
  std::vector<std::string> columns;  // names, as the server gives them
  std::vector<std::vector<std::optional<std::string>>> rows;
  std::uint64_t affected = 0;
  // What the statement set as its insert id (LAST_INSERT_ID(n) on MariaDB and MySQL), told
  // with its outcome; 0 where none was set.
  std::uint64_t insert_id = 0;

  bool empty() const { return rows.empty(); }
  bool is_null(std::size_t row, std::size_t column) const { return !rows[row][column]; }
  // The value, or "" for NULL.
  std::string text(std::size_t row, std::size_t column) const {
    const auto& v = rows[row][column];
    return v ? *v : std::string();
  }
  std::int64_t integer(std::size_t row, std::size_t column) const;
};

// One statement and its values.
struct Statement {
  std::string sql;
  Params params;
};

// `sql` with every "?" outside quoted parts replaced by `placeholder(n)` for the n-th one (from
// 0), for the engine's own way of binding values. Quoted parts are copied whole: `quotes`
// lists the characters that open one, a doubled quote stays inside, and a backslash takes the
// next character along where `backslash_escapes(quote, opened_at)` says so.
std::string replace_placeholders(
    std::string_view sql, std::string_view quotes,
    const std::function<bool(char quote, std::size_t opened_at)>& backslash_escapes,
    const std::function<std::string(std::size_t n)>& placeholder);

// What a batch of statements came to: the results of those that ran, in order, and the
// failure that ended it. The statements after a failed one did not run.
struct BatchResult {
  std::vector<Result> results;
  std::optional<Error> error;
  bool ran(std::size_t index) const { return index < results.size(); }
};

// What a table-open lock attempt came to. `slot` is engine bookkeeping handed back on release.
struct OpenLock {
  bool granted = false;
  TableOpenFailure failure = TableOpenFailure::None;
  int slot = 0;
};

// One open connection. Every call that reaches the server may throw Error.
class Engine {
 public:
  virtual ~Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  virtual const SqlDialect& dialect() const = 0;
  const std::string& name() const { return name_; }
  const std::string& database() const { return database_; }

  // Runs one statement; "?" marks the placeholders, outside quoted text.
  Result execute(std::string_view sql, const Params& params = {});
  // Runs the statements in order in one round trip to the server; a failed one ends the
  // batch. On PostgreSQL a batch is one implicit transaction, committed at its end, so a
  // batch that writes and then lets others in (lock releases) sends the write as
  // committed(write), which is committed before what follows it on either engine.
  virtual BatchResult execute_batch(const std::vector<Statement>& statements) = 0;
  virtual std::vector<Statement> committed(Statement write) const { return {std::move(write)}; }
  std::uint64_t statements_sent() const { return statements_; }
  // Each batch (a lone statement too) is one wait for the server.
  std::uint64_t round_trips() const { return round_trips_; }
  // Called before each round trip is sent, with its number and its statements: lets a test
  // stop the server at a chosen point of a run.
  using RoundTripHook = std::function<void(std::uint64_t, const std::vector<Statement>&)>;
  void set_round_trip_hook(RoundTripHook hook) { hook_ = std::move(hook); }

  // Server-side locks, held against this connection and dropped by the server when it ends.
  // An open lock is one statement, so that an open can send its reads with it.
  virtual Statement open_lock_statement(const std::string& table, OpenMode mode) const = 0;
  virtual OpenLock open_lock_outcome(const Result& result, OpenMode mode) const = 0;
  // After the open-lock statement failed: lets go of what it may have left held.
  virtual void after_failed_open_lock(const std::string&) {}
  OpenLock try_open_lock(const std::string& table, OpenMode mode);
  virtual Statement release_open_lock_statement(const std::string& table, OpenMode mode,
                                                int slot) const = 0;
  void release_open_lock(const std::string& table, OpenMode mode, int slot);
  bool try_record_lock(const std::string& table, std::int64_t recno);
  virtual Statement record_lock_statement(const std::string& table, std::int64_t recno) const = 0;
  virtual bool record_lock_outcome(const Result& result) const = 0;
  // Statements that free these record locks; none when there are none.
  virtual std::vector<Statement> release_record_locks_statements(
      const std::string& table, const std::vector<std::int64_t>& recnos) const = 0;
  void release_record_locks(const std::string& table, const std::vector<std::int64_t>& recnos);

  // Serialises structure changes of one object (a table, or the driver's own tables) among
  // every connection. On PostgreSQL this opens a transaction that end_ddl commits or rolls
  // back, so the DDL between them is all or nothing.
  // `reads` run right after the lock is taken, in the same round trip; only reads, since on
  // MariaDB they run even when the lock was not granted (the section then fails anyway).
  virtual std::vector<Result> begin_ddl(const std::string& object,
                                        const std::vector<Statement>& reads) = 0;
  virtual std::vector<Statement> end_ddl_statements(const std::string& object,
                                                    bool commit) const = 0;
  void end_ddl(const std::string& object, bool commit);

 protected:
  Engine(std::string name, std::string database)
      : name_(std::move(name)), database_(std::move(database)) {}
  void count_batch(const std::vector<Statement>& statements) {
    statements_ += statements.size();
    ++round_trips_;
    if (hook_) hook_(round_trips_, statements);
  }

 private:
  std::string name_, database_;
  std::uint64_t statements_ = 0;
  std::uint64_t round_trips_ = 0;
  RoundTripHook hook_;
};

// A DDL section that ends with a rollback when left by an exception; destructor never throws.
class DdlGuard {
 public:
  DdlGuard(Engine& engine, std::string object, const std::vector<Statement>& reads = {});
  // The results of the reads made with the lock.
  const std::vector<Result>& read() const { return read_; }
  ~DdlGuard();
  DdlGuard(const DdlGuard&) = delete;
  DdlGuard& operator=(const DdlGuard&) = delete;
  // Runs `last` and ends the section in one round trip; when one of `last` fails the section
  // is left to the destructor, which rolls it back.
  void commit(std::vector<Statement> last = {});

 private:
  Engine& engine_;
  std::string object_;
  std::vector<Result> read_;
  bool open_ = true;
};

// A table-open lock taken and not yet handed to an open table: released when left by a
// return or an exception, unless kept. Destructor never throws.
class OpenLockGuard {
 public:
  OpenLockGuard(Engine& engine, std::string table, OpenMode mode, int slot)
      : engine_(engine), table_(std::move(table)), mode_(mode), slot_(slot) {}
  ~OpenLockGuard();
  OpenLockGuard(const OpenLockGuard&) = delete;
  OpenLockGuard& operator=(const OpenLockGuard&) = delete;
  // The open table holds the lock from now on; its close releases it.
  void keep() { held_ = false; }
  // Releases now, telling a failure to the caller.
  void release();

 private:
  Engine& engine_;
  std::string table_;
  OpenMode mode_;
  int slot_;
  bool held_ = true;
};

}  // namespace velmo::sqldriver
