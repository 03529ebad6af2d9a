// The driver's state behind its public interface: its connections and its open tables (the
// record buffer, pending writes, held locks, attached tags). Shared by the driver's sources.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/sqldriver/engine.h"
#include "data/sqldriver/sql_log.h"

namespace velmo::sqldriver {

// One connection of the driver, with the engine that speaks to its server.
struct DriverConnection {
  std::unique_ptr<Engine> engine;
  int type_code = 0;
  bool own_tables_ready = false;  // bookkeeping tables and key functions are in place
  // The database was looked at for record counters of the form earlier versions made.
  bool earlier_counters_looked_for = false;
};

struct RegisteredTag {
  std::string bag, tag, key;
};

struct Row {
  std::int64_t recno = 0;
  std::vector<std::string> values;  // in the caller's form, one per field
};

struct OpenTable {
  std::string alias;  // upper case
  std::string table;  // lower case, as in the database
  OpenMode mode = OpenMode::Shared;
  Engine* engine = nullptr;
  int lock_slot = 0;
  FieldList fields;

  // A window of records in record-number order; the current one is page[position].
  std::vector<Row> page;
  std::size_t position = 0;
  bool at_end = true;
  // Opened and not looked at yet: the first window is read at the first record access, so
  // an open that only changes structure or tags reads no records.
  bool unread = false;
  // The window was read from the table's start, so its first row is the first record.
  bool from_start = false;
  // The table's registered tags as the open read them; unset when it did not.
  std::optional<std::vector<RegisteredTag>> known_tags;
  // The current record was appended and is not in the database yet: its number is reserved,
  // and the first write inserts it with every value put so far.
  bool unsaved = false;
  // The record counter was found sound (or repaired) since the open.
  bool counter_checked = false;

  std::map<std::size_t, std::string> pending;             // field index -> value not yet written
  std::set<std::int64_t> locks;                           // records this connection holds
  std::vector<std::pair<std::string, std::string>> tags;  // attached (bag, tag)

  // Position of a field (any case), or -1.
  int field_index(std::string_view name) const;
  const Row* row() const { return at_end ? nullptr : &page[position]; }
};

// Records fetched in one query.
inline constexpr std::size_t kPageSize = 500;

// The product fields of a table as the catalog describes them; empty when there is no table.
FieldList read_structure(Engine& engine, const std::string& table);
Statement structure_statement(const Engine& engine, const std::string& table);
FieldList structure_from(const Result& result);
// The first window of a table, every column, for an open that cannot know its fields yet.
Statement first_window_statement(const Engine& engine, const std::string& table);
// Rows of a first-window result, the columns found by name.
std::vector<Row> rows_by_name(const FieldList& fields, const Result& result);
// "velmo_recno, <every field in the caller's form>" for a SELECT.
std::string select_list(const SqlDialect& dialect, const FieldList& fields);
Row to_row(const FieldList& fields, const Result& result, std::size_t row);

// A failure of the driver itself (a bad name, no current table), not of a server.
RecoverableError driver_error(Error::Category category, const std::string& message);
// A query on the driver's bookkeeping tables; no rows when they do not exist yet.
Result own_tables_query(Engine& engine, std::string_view sql, const Params& params);

// The records of the table whose number stands in `condition` ("=", ">") to one parameter,
// in record-number order, a window of them when `limited`.
std::string records_query(const OpenTable& table, std::string_view condition, bool limited);
// Writes the pending changes of the current record in one UPDATE.
void flush_pending(OpenTable& table);
// The statement that flush_pending runs (an INSERT for an unsaved record), without running it;
// the changes are no longer pending.
std::optional<Statement> take_pending(OpenTable& table);
// The pending write of the table, committed, then `releases`, in one round trip; a failed
// write stops the releases, which then go on their own.
struct WriteAndRelease {
  std::optional<Error> error;          // the round trip's failure
  std::optional<Error> release_error;  // that of the releases sent again on their own
  bool written = false;                // a pending write reached the database
};
WriteAndRelease write_then_release(OpenTable& table, const std::vector<Statement>& releases);
// Makes the records after `recno` the window, the first of them current.
void fetch_after(OpenTable& table, std::int64_t recno);

}  // namespace velmo::sqldriver
