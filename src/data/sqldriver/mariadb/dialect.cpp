// MariaDB's overrides of the baseline dialect.
#include "data/sqldriver/mariadb/dialect.h"

#include "data/sqldriver/names.h"

namespace velmo::sqldriver::mariadb {
namespace {

std::string key_column_definition(const SqlDialect& d, const std::string& key_column,
                                  const std::string& key_sql, int width) {
  return d.quote(key_column) + " varbinary(" + std::to_string(width) + ") AS (" + key_sql +
         ") VIRTUAL";
}

}  // namespace

std::string MariaDbDialect::quote(std::string_view identifier) const {
  std::string out = "`";
  for (char c : identifier) {
    if (c == '`') out += '`';
    out += c;
  }
  return out + "`";
}

std::string MariaDbDialect::column_type(const FieldDef& field) const {
  switch (field.type) {
    case 'C':
      return "varbinary(" + std::to_string(field.width) + ")";
    case 'M':
      return "longblob";
    case 'N':
      return "decimal(" + std::to_string(field.width) + "," + std::to_string(field.decimals) + ")";
    default:
      return "date";
  }
}

std::string MariaDbDialect::blank_default(int width) const {
  return "'" + std::string(static_cast<std::size_t>(width), ' ') + "'";
}

std::string MariaDbDialect::date_as_text(const std::string& quoted_column) const {
  return "DATE_FORMAT(" + quoted_column + ", '%Y%m%d')";
}

std::string MariaDbDialect::structure_query() const {
  return "SELECT c.COLUMN_NAME,"
         " CASE c.DATA_TYPE WHEN 'date' THEN 'D' WHEN 'decimal' THEN 'N'"
         " WHEN 'varbinary' THEN 'C' ELSE 'M' END,"
         " CASE c.DATA_TYPE WHEN 'date' THEN 8 WHEN 'decimal' THEN c.NUMERIC_PRECISION"
         " WHEN 'varbinary' THEN c.CHARACTER_MAXIMUM_LENGTH ELSE 10 END,"
         " CASE c.DATA_TYPE WHEN 'decimal' THEN c.NUMERIC_SCALE ELSE 0 END,"
         " COALESCE(k.ORDINAL_POSITION, 0)"
         " FROM information_schema.COLUMNS c"
         " LEFT JOIN information_schema.KEY_COLUMN_USAGE k ON k.TABLE_SCHEMA = c.TABLE_SCHEMA"
         " AND k.TABLE_NAME = c.TABLE_NAME AND k.COLUMN_NAME = c.COLUMN_NAME"
         " AND k.CONSTRAINT_NAME = 'PRIMARY'"
         " WHERE c.TABLE_SCHEMA = DATABASE() AND c.TABLE_NAME = ?"
         " AND LEFT(c.COLUMN_NAME, 6) <> 'velmo_'"
         " ORDER BY c.ORDINAL_POSITION";
}

std::string MariaDbDialect::next_value(const std::string& sequence) const {
  return "SELECT NEXTVAL(" + quote(sequence) + ")";
}

std::vector<std::string> MariaDbDialect::resize_field(const FieldDef&, const FieldDef& to) const {
  if (to.type != 'C' && to.type != 'N') return {};
  return {"MODIFY COLUMN " + column_definition(to)};
}

std::string MariaDbDialect::alter_table(const std::string& table,
                                        const std::vector<std::string>& clauses,
                                        bool narrows) const {
  const std::string alter = SqlDialect::alter_table(table, clauses, narrows);
  // The wait for the table's metadata lock is bounded for this statement only.
  std::string settings = "lock_wait_timeout = " + std::to_string(kStructureLockWaitSeconds);
  // Strict mode refuses to cut a value; a narrower field is what was asked for.
  if (narrows) settings += ", sql_mode = 'NO_ENGINE_SUBSTITUTION'";
  return "SET STATEMENT " + settings + " FOR " + alter;
}

std::vector<std::string> MariaDbDialect::after_widening(const std::string& table,
                                                        const std::vector<Widened>& widened) const {
  // VARBINARY keeps what it is given; ALTER TABLE cannot rewrite values, so the blanks that
  // the wider field needs come in one UPDATE.
  if (widened.empty()) return {};
  std::string sets;
  for (const auto& w : widened) {
    if (!sets.empty()) sets += ", ";
    sets +=
        quote(w.column) + " = RPAD(" + quote(w.column) + ", " + std::to_string(w.width) + ", ' ')";
  }
  return {"UPDATE " + quote(table) + " SET " + sets};
}

std::vector<std::string> MariaDbDialect::create_tag(const std::string& table,
                                                    const std::string& index,
                                                    const std::string& key_column,
                                                    const std::string& key_sql, int width) const {
  return {"ALTER TABLE " + quote(table) + " ADD COLUMN IF NOT EXISTS " +
          key_column_definition(*this, key_column, key_sql, width) + ", ADD INDEX IF NOT EXISTS " +
          quote(index) + " (" + quote(key_column) + ", " + quote("velmo_recno") + ")"};
}

std::vector<std::string> MariaDbDialect::drop_tag(const std::string& table,
                                                  const std::string& index,
                                                  const std::string& key_column) const {
  return {"ALTER TABLE " + quote(table) + " DROP INDEX IF EXISTS " + quote(index) +
          ", DROP COLUMN IF EXISTS " + quote(key_column)};
}

std::vector<std::string> MariaDbDialect::tag_clauses(const std::vector<TagChange>& tags) const {
  std::vector<std::string> out;
  for (const auto& tag : tags) {
    if (tag.key_sql.empty()) {
      out.push_back("DROP INDEX " + quote(tag.index));
      out.push_back("DROP COLUMN " + quote(tag.key_column));
    } else {
      out.push_back("MODIFY COLUMN " +
                    key_column_definition(*this, tag.key_column, tag.key_sql, tag.width));
    }
  }
  return out;
}

std::vector<std::string> MariaDbDialect::tag_statements(const std::string&,
                                                        const std::vector<TagChange>&) const {
  return {};  // everything went into the ALTER TABLE
}

}  // namespace velmo::sqldriver::mariadb
