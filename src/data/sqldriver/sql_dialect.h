// The SQL the driver sends, written once for PostgreSQL. Where MariaDB says a thing another
// way, the MariaDB dialect overrides that one function and nothing else.
//
// Storage of a record table: one column per field, named by the lower-case field name, plus
// the driver's own velmo_recno (record number, unique) and velmo_deleted. "C" fields hold
// exactly `width` bytes padded with blanks, as binary strings so that every byte survives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/sqldriver/types.h"

namespace velmo::sqldriver {

// The driver's own tables; their names cannot be a product table's (those end in "_dbf" and
// never start with the driver's prefix).
inline constexpr std::string_view kTagsTable = "velmo_driver_tags";
inline constexpr std::string_view kMetaTable = "velmo_driver_meta";
// Where the counters are rows rather than sequences: one row per table.
inline constexpr std::string_view kCountersTable = "velmo_driver_counters";

// A field whose "C" width grows in a structure change.
struct Widened {
  std::string column;
  int width = 0;
};

// What of a tag's index a table holds already: a build that a crash cut short, or one made by
// hand.
struct TagParts {
  bool column = false, index = false;
};

// A tag to carry through a structure change.
struct TagChange {
  std::string index, key_column;
  std::string key_sql;  // the key under the new structure; empty when a field it reads goes
  int width = 0;
};

class SqlDialect {
 public:
  virtual ~SqlDialect() = default;

  virtual std::string quote(std::string_view identifier) const;
  // The schema that unqualified table names live in, for information_schema look-ups.
  virtual std::string current_schema() const { return "current_schema()"; }
  virtual std::string table_options() const { return ""; }

  virtual std::string column_type(const FieldDef& field) const;
  // Column name, type, default and the constraints that keep a value well formed.
  virtual std::string column_definition(const FieldDef& field) const;
  virtual std::string deleted_type() const { return "boolean"; }
  // A date column as "YYYYMMDD", NULL for the empty date.
  virtual std::string date_as_text(const std::string& quoted_column) const;

  // One row per product field of `table`, also named by the parameters (each of them its
  // name), in column order: lower-case name, type letter, width, decimals, primary-key
  // position (0 = none). A missing table gives no rows, or the error of a table not found.
  virtual std::string structure_query(const std::string& table) const;
  virtual int structure_query_parameters() const { return 1; }
  std::string table_exists_query() const;
  std::string create_table(const std::string& table, const FieldList& fields) const;
  // Record numbers come from a counter per table that gives each number once, however many
  // stations ask at once: here a sequence; where the baseline's sequences are not understood by
  // every server of an engine, a form they all run.
  // Statements that make the counter, giving `last` + 1 next; a counter there already keeps its
  // place when it is ahead.
  virtual std::vector<std::string> create_counter(const std::string& table,
                                                  std::int64_t last) const;
  // Takes the next number: one row holding it, or (where the counter is a row that the
  // statement moves on) as the insert id of the one row changed.
  virtual std::string next_value(const std::string& table) const;
  // One row: the table's largest record number (0 when empty) and a value of the counter's
  // row (NULL, or no row, when it has none). Fails when the counter is missing or cannot be
  // read.
  virtual std::string counter_check(const std::string& table) const;
  // Moves a counter on so that it gives `last` + 1 next.
  virtual std::string counter_set(const std::string& table, std::int64_t last) const;
  // A row when the counter exists, whatever state it is in; never fails.
  virtual std::string counter_exists_query(const std::string& table) const;
  // Removes a counter that may be broken, so that it can be made again.
  virtual std::string drop_counter(const std::string& table) const;
  // A counter of the form earlier versions made, still to be moved over: a row when there is
  // one (never fails), a row with the next number it would give (NULL, no row or an error when
  // it cannot be read), and its removal. Empty where the form has not changed.
  virtual std::string earlier_counter_exists_query(const std::string&) const { return ""; }
  // The names of every such counter, one a row.
  virtual std::string earlier_counters_query() const { return ""; }
  virtual std::string earlier_counter_next(const std::string&) const { return ""; }
  virtual std::string drop_earlier_counter(const std::string&) const { return ""; }

  // ALTER TABLE clauses.
  std::vector<std::string> add_field(const FieldDef& field) const;
  std::vector<std::string> drop_field(const FieldDef& field) const;
  // Same type, other width or decimals.
  virtual std::vector<std::string> resize_field(const FieldDef& from, const FieldDef& to) const;
  // How long a structure change waits for its table while another session holds it (a backup,
  // a long read in a transaction): past this it gives up with a Lock error rather than keep
  // every other station's reads queued behind it, and the next start tries again.
  static constexpr int kStructureLockWaitSeconds = 5;
  // Statements that bound that wait for the rest of the structure change, and that let it cut
  // values when `narrows` where the engine would otherwise refuse to.
  virtual std::vector<std::string> alter_settings(bool narrows) const;
  // The one statement of a structure change. `narrows`: some value may have to be cut.
  virtual std::string alter_table(const std::string& table, const std::vector<std::string>& clauses,
                                  bool narrows) const;
  // What must follow that statement to keep the storage rule for widened "C" fields.
  virtual std::vector<std::string> after_widening(const std::string& table,
                                                  const std::vector<Widened>& widened) const;

  // Tags: a real index kept by the server over the key's SQL, then velmo_recno. `there`: what
  // of it tag_parts_query found, where the engine needs to know.
  virtual std::vector<std::string> create_tag(const std::string& table, const std::string& index,
                                              const std::string& key_column,
                                              const std::string& key_sql, int width,
                                              TagParts there) const;
  // One row: whether the tag's key column and its index are in the table (1 or 0 each); empty
  // where create_tag says "if not there" itself. Never fails.
  virtual std::string tag_parts_query(const std::string&, const std::string&,
                                      const std::string&) const {
    return "";
  }
  virtual std::vector<std::string> drop_tag(const std::string& table, const std::string& index,
                                            const std::string& key_column) const;
  // Carrying tags through a structure change: clauses that join the ALTER TABLE, and
  // statements that follow it.
  virtual std::vector<std::string> tag_clauses(const std::vector<TagChange>& tags) const;
  virtual std::vector<std::string> tag_statements(const std::string& table,
                                                  const std::vector<TagChange>& tags) const;

  // The driver's bookkeeping tables, created when missing.
  std::vector<std::string> bookkeeping_tables() const;

  // The launcher's plain tables (Driver::run_plain). Column types: bytes kept as they are, at
  // most `width` of them (0: a long value); ASCII text of `width` characters; a time to the
  // second.
  virtual std::string bytes_type(int) const { return "bytea"; }
  virtual std::string ascii_type(int width) const;
  virtual std::string time_type() const { return "timestamp(0)"; }
  // The server's clock now, in UTC to the second; the same moved back by the seconds of one
  // parameter.
  virtual std::string utc_now() const;
  virtual std::string utc_now_back() const;
  // A time given as the text "YYYY-MM-DD HH:MM:SS" in a parameter, and a time column read as
  // that text.
  virtual std::string time_parameter() const { return "CAST(? AS timestamp)"; }
  virtual std::string time_as_text(const std::string& quoted_column) const;
  // What ends an INSERT so that a row whose key is there already is left as it is.
  virtual std::string keep_existing_row(const std::string& quoted_key) const;

  // The pieces of an index key (key_sql.cpp joins them). Each gives bytes, so that the
  // server orders a key as its bytes, and the very bytes the client's evaluation gives.
  // A "C" column; NULL reads as `width` blanks.
  virtual std::string key_text(const std::string& quoted_column, int width) const;
  virtual std::string key_concat(const std::vector<std::string>& parts) const;
  // A date column as "YYYYMMDD", 8 blanks for NULL.
  virtual std::string key_date(const std::string& quoted_column) const;
  // A numeric column and the record number, as numbers for key_number.
  virtual std::string key_numeric(const std::string& quoted_column) const;
  virtual std::string key_recno() const;
  // STR (zeros false) and STRZERO (zeros true) of a number: `decimals` rounded half away from
  // zero, padded to `width`, asterisks when it does not fit.
  virtual std::string key_number(const std::string& number, bool zeros, int width,
                                 int decimals) const;
  // Every byte b as 255 - b.
  virtual std::string key_descend(const std::string& bytes) const;
  // ASCII letters in upper case; other bytes as they are.
  virtual std::string key_upper(const std::string& bytes) const;
  virtual std::string key_left(const std::string& bytes, int count) const;
  // Statements that must have run in the database before key SQL is used there (CREATE OR
  // REPLACE, so running them again is harmless).
  virtual std::vector<std::string> key_support_functions() const;

 protected:
  std::string blank_bytes_literal(int width) const;
  virtual std::string blank_default(int width) const;
  // What follows an "M" column's type: empty bytes until a value is written.
  virtual std::string memo_default() const;
  // What follows a "C" column's default to keep its values at the width.
  virtual std::string width_constraint(const FieldDef& field) const;
};

}  // namespace velmo::sqldriver
