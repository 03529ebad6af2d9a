// What MariaDB and MySQL say otherwise than PostgreSQL: types, quoting, the catalog, keys as
// indexed virtual columns, since they have no expression indexes, and record counters as rows
// of one table, since MySQL has no sequences. Every statement is in a form both servers run.
#pragma once

#include "data/sqldriver/sql_dialect.h"

namespace velmo::sqldriver::mariadb {

// Builds the SQL text for MariaDB and MySQL and runs none of it: the methods are const, keep no
// state and return fragments, statements or lists of statements. Key fragments nest, each taking
// SQL and wrapping it in more SQL, and the finished expression becomes the virtual column that
// create_tag() or tag_clauses() defines. Counter methods work on one row per table in a shared
// table, while the earlier_ methods handle the sequences that came before.
class MariaDbDialect final : public SqlDialect {
 public:
  std::string quote(std::string_view identifier) const override;
  std::string current_schema() const override { return "DATABASE()"; }
  std::string table_options() const override { return " ENGINE=InnoDB"; }
  std::string column_type(const FieldDef& field) const override;
  std::string deleted_type() const override { return "tinyint(1)"; }
  std::string date_as_text(const std::string& quoted_column) const override;
  std::string structure_query(const std::string& table) const override;
  // Both markers take the table's name, one for the primary key lookup and one for the outer
  // WHERE; the third use is a quoted identifier, which cannot be bound. Keep this in step with the
  // markers in structure_query().
  int structure_query_parameters() const override { return 2; }
  // Running it again never lowers a counter: with 40 stored and `last` 25, GREATEST keeps 40.
  // counter_set() overwrites instead.
  std::vector<std::string> create_counter(const std::string& table,
                                          std::int64_t last) const override;
  std::string next_value(const std::string& table) const override;
  std::string counter_check(const std::string& table) const override;
  std::string counter_set(const std::string& table, std::int64_t last) const override;
  std::string counter_exists_query(const std::string& table) const override;
  std::string drop_counter(const std::string& table) const override;
  std::string earlier_counter_exists_query(const std::string& table) const override;
  std::string earlier_counters_query() const override;
  std::string earlier_counter_next(const std::string& table) const override;
  std::string drop_earlier_counter(const std::string& table) const override;
  // Empty for dates and memos, whose column types carry no width.
  std::vector<std::string> resize_field(const FieldDef& from, const FieldDef& to) const override;
  std::vector<std::string> alter_settings(bool narrows) const override;
  std::vector<std::string> after_widening(const std::string& table,
                                          const std::vector<Widened>& widened) const override;
  // The index ends in the record number, so equal keys come out in record order.
  std::vector<std::string> create_tag(const std::string& table, const std::string& index,
                                      const std::string& key_column, const std::string& key_sql,
                                      int width, TagParts there) const override;
  std::string tag_parts_query(const std::string& table, const std::string& index,
                              const std::string& key_column) const override;
  std::vector<std::string> drop_tag(const std::string& table, const std::string& index,
                                    const std::string& key_column) const override;
  // An empty key_sql marks a tag to drop.
  std::vector<std::string> tag_clauses(const std::vector<TagChange>& tags) const override;
  std::vector<std::string> tag_statements(const std::string& table,
                                          const std::vector<TagChange>& tags) const override;

  std::string key_text(const std::string& quoted_column, int width) const override;
  std::string key_concat(const std::vector<std::string>& parts) const override;
  // NULL becomes eight blanks, which sort before any digit, so empty dates come first.
  std::string key_date(const std::string& quoted_column) const override;
  std::string key_numeric(const std::string& quoted_column) const override;
  std::string key_recno() const override;
  // With width 6 and 2 decimals, -3.5 gives ' -3.50', or '-03.50' with zeros, where the sign stays
  // in front of the padding; 12345.678 needs eight characters and gives '******'.
  std::string key_number(const std::string& number, bool zeros, int width,
                         int decimals) const override;
  // Byte 0x41 becomes 0xBE, so ascending order of the result is descending order of equally long
  // keys.
  std::string key_descend(const std::string& bytes) const override;
  std::string key_upper(const std::string& bytes) const override;
  std::string key_left(const std::string& bytes, int count) const override;
  // None: generated columns take built-in functions only.
  std::vector<std::string> key_support_functions() const override { return {}; }
  std::string bytes_type(int width) const override;
  std::string ascii_type(int width) const override;
  std::string time_type() const override { return "DATETIME"; }
  std::string utc_now() const override { return "UTC_TIMESTAMP()"; }
  std::string utc_now_back() const override { return "UTC_TIMESTAMP() - INTERVAL ? SECOND"; }
  std::string time_parameter() const override { return "CAST(? AS DATETIME)"; }
  std::string time_as_text(const std::string& quoted_column) const override;
  std::string keep_existing_row(const std::string& quoted_key) const override;

 protected:
  std::string blank_default(int width) const override;
  // None: MySQL takes no literal default for a BLOB column. A memo not written yet is NULL,
  // which reads as the empty memo.
  std::string memo_default() const override { return ""; }
  std::string width_constraint(const FieldDef&) const override { return ""; }
};

}  // namespace velmo::sqldriver::mariadb
