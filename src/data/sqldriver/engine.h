// The interface between the record-table layer and a database engine. The layer speaks to a
// connection only through these classes; each engine folder implements them over its client
// library, whose headers never reach the layer.
#pragma once

#include <cstdint>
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
  std::vector<std::vector<std::optional<std::string>>> rows;
  std::uint64_t affected = 0;

  bool empty() const { return rows.empty(); }
  bool is_null(std::size_t row, std::size_t column) const { return !rows[row][column]; }
  // The value, or "" for NULL.
  std::string text(std::size_t row, std::size_t column) const {
    const auto& v = rows[row][column];
    return v ? *v : std::string();
  }
  std::int64_t integer(std::size_t row, std::size_t column) const;
};

// What a table-open lock attempt came to. `slot` is engine bookkeeping handed back on release.
struct OpenLock {
  bool granted = false;
  OpenFailure failure = OpenFailure::None;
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
  virtual Result execute(std::string_view sql, const Params& params = {}) = 0;
  std::uint64_t statements_sent() const { return statements_; }

  // Server-side locks, held against this connection and dropped by the server when it ends.
  virtual OpenLock try_open_lock(const std::string& table, OpenMode mode) = 0;
  virtual void release_open_lock(const std::string& table, OpenMode mode, int slot) = 0;
  virtual bool try_record_lock(const std::string& table, std::int64_t recno) = 0;
  virtual void release_record_locks(const std::string& table,
                                    const std::vector<std::int64_t>& recnos) = 0;

  // Serialises structure changes of one object (a table, or the driver's own tables) among
  // every connection. On PostgreSQL this opens a transaction that end_ddl commits or rolls
  // back, so the DDL between them is all or nothing.
  virtual void begin_ddl(const std::string& object) = 0;
  virtual void end_ddl(const std::string& object, bool commit) = 0;

 protected:
  Engine(std::string name, std::string database)
      : name_(std::move(name)), database_(std::move(database)) {}
  void count_statement() { ++statements_; }

 private:
  std::string name_, database_;
  std::uint64_t statements_ = 0;
};

// A DDL section that ends with a rollback when left by an exception; destructor never throws.
class DdlGuard {
 public:
  DdlGuard(Engine& engine, std::string object);
  ~DdlGuard();
  DdlGuard(const DdlGuard&) = delete;
  DdlGuard& operator=(const DdlGuard&) = delete;
  void commit();

 private:
  Engine& engine_;
  std::string object_;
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
