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

// The key columns are looked up by the table's name given as a constant: joined on the other
// side's name, the server opens every table of the database to list their keys, and opening a
// sequence left without its row by a crash leaves locks behind that crash the server itself at
// the session's next statement.
//
// The table itself is opened too, though nothing is read from it. The server's catalog passes
// over a table that another session is creating or changing at that moment, giving no rows at
// all, whenever the asking session holds named locks (as a station does while it opens a table)
// rather than wait for it. Opened by the statement, the table waits for such a change to end
// and is held until the statement ends; a missing one is the error of a table not found.
std::string MariaDbDialect::structure_query(const std::string& table) const {
  return "SELECT c.COLUMN_NAME,"
         " CASE c.DATA_TYPE WHEN 'date' THEN 'D' WHEN 'decimal' THEN 'N'"
         " WHEN 'varbinary' THEN 'C' ELSE 'M' END,"
         " CASE c.DATA_TYPE WHEN 'date' THEN 8 WHEN 'decimal' THEN c.NUMERIC_PRECISION"
         " WHEN 'varbinary' THEN c.CHARACTER_MAXIMUM_LENGTH ELSE 10 END,"
         " CASE c.DATA_TYPE WHEN 'decimal' THEN c.NUMERIC_SCALE ELSE 0 END,"
         " COALESCE((SELECT k.ORDINAL_POSITION FROM information_schema.KEY_COLUMN_USAGE k"
         " WHERE k.TABLE_SCHEMA = DATABASE() AND k.TABLE_NAME = ?"
         " AND k.CONSTRAINT_NAME = 'PRIMARY' AND k.COLUMN_NAME = c.COLUMN_NAME), 0)"
         " FROM information_schema.COLUMNS c"
         " LEFT JOIN (SELECT 1 FROM " +
         quote(table) +
         " LIMIT 0) AS held ON TRUE"
         " WHERE c.TABLE_SCHEMA = DATABASE() AND c.TABLE_NAME = ?"
         " AND LEFT(c.COLUMN_NAME, 6) <> 'velmo_'"
         " ORDER BY c.ORDINAL_POSITION";
}

// A counter is the row of its table in the counters table, moved on by one UPDATE that hands
// the new value back as the statement's insert id (LAST_INSERT_ID(n)): one statement, like
// NEXTVAL, and the row's lock serialises stations taking numbers at once, each of them
// committed at once.
std::vector<std::string> MariaDbDialect::create_counter(const std::string& table,
                                                        std::int64_t last) const {
  const std::string n = std::to_string(last);
  return {"CREATE TABLE IF NOT EXISTS " + quote(kCountersTable) +
              " (table_name varchar(64) NOT NULL PRIMARY KEY, last_value bigint NOT NULL)" +
              table_options(),
          "INSERT INTO " + quote(kCountersTable) + " (table_name, last_value) VALUES ('" + table +
              "', " + n + ") ON DUPLICATE KEY UPDATE last_value = GREATEST(last_value, " + n + ")"};
}

std::string MariaDbDialect::next_value(const std::string& table) const {
  return "UPDATE " + quote(kCountersTable) +
         " SET last_value = LAST_INSERT_ID(last_value + 1) WHERE table_name = '" + table + "'";
}

std::string MariaDbDialect::counter_check(const std::string& table) const {
  return "SELECT (SELECT COALESCE(MAX(" + quote("velmo_recno") + "), 0) FROM " + quote(table) +
         "), (SELECT last_value FROM " + quote(kCountersTable) + " WHERE table_name = '" + table +
         "')";
}

std::string MariaDbDialect::counter_set(const std::string& table, std::int64_t last) const {
  return "UPDATE " + quote(kCountersTable) + " SET last_value = " + std::to_string(last) +
         " WHERE table_name = '" + table + "'";
}

std::string MariaDbDialect::counter_exists_query(const std::string&) const {
  return "SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
         " AND TABLE_NAME = '" +
         std::string(kCountersTable) + "'";
}

std::string MariaDbDialect::drop_counter(const std::string& table) const {
  return "DELETE FROM " + quote(kCountersTable) + " WHERE table_name = '" + table + "'";
}

// Earlier versions gave each table a MariaDB sequence. Looked up by its exact name, so that
// only that one is opened; read without being asked for a number, which a sequence that a
// crash left without its row may not survive.
std::string MariaDbDialect::earlier_counter_exists_query(const std::string& table) const {
  return "SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
         " AND TABLE_NAME = '" +
         sequence_name(table) + "' AND TABLE_TYPE = 'SEQUENCE'";
}

// By name alone, which only a counter of the earlier form has (a product table never starts
// with the driver's prefix): the server reads the folder's list of names, opening nothing.
std::string MariaDbDialect::earlier_counters_query() const {
  return "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
         " AND TABLE_NAME LIKE 'velmo!_s!_%' ESCAPE '!'";
}

std::string MariaDbDialect::earlier_counter_next(const std::string& table) const {
  return "SELECT next_not_cached_value FROM " + quote(sequence_name(table));
}

std::string MariaDbDialect::drop_earlier_counter(const std::string& table) const {
  return "DROP SEQUENCE IF EXISTS " + quote(sequence_name(table));
}

std::vector<std::string> MariaDbDialect::resize_field(const FieldDef&, const FieldDef& to) const {
  if (to.type != 'C' && to.type != 'N') return {};
  return {"MODIFY COLUMN " + column_definition(to)};
}

// Session settings, which the connection puts back to its own after the batch; a setting
// for one statement only (SET STATEMENT) is MariaDB's alone.
std::vector<std::string> MariaDbDialect::alter_settings(bool narrows) const {
  // The wait for the table's metadata lock.
  std::string settings =
      "SET SESSION lock_wait_timeout = " + std::to_string(kStructureLockWaitSeconds);
  // Strict mode refuses to cut a value; a narrower field is what was asked for.
  if (narrows) settings += ", sql_mode = 'NO_ENGINE_SUBSTITUTION'";
  return {settings};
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

// MySQL has no IF [NOT] EXISTS for columns and indexes: what is there already was looked up
// under the table's lock, and a key column found there gets the key as it is now.
std::vector<std::string> MariaDbDialect::create_tag(const std::string& table,
                                                    const std::string& index,
                                                    const std::string& key_column,
                                                    const std::string& key_sql, int width,
                                                    TagParts there) const {
  std::string alter = "ALTER TABLE " + quote(table) +
                      (there.column ? " MODIFY COLUMN " : " ADD COLUMN ") +
                      key_column_definition(*this, key_column, key_sql, width);
  if (!there.index) {
    alter += ", ADD INDEX " + quote(index) + " (" + quote(key_column) + ", " +
             quote("velmo_recno") + ")";
  }
  return {alter};
}

// By the table's name given as a constant, so that only that table is looked at.
std::string MariaDbDialect::tag_parts_query(const std::string& table, const std::string& index,
                                            const std::string& key_column) const {
  return "SELECT EXISTS(SELECT 1 FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()"
         " AND TABLE_NAME = '" +
         table + "' AND COLUMN_NAME = '" + key_column +
         "'), EXISTS(SELECT 1 FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE()"
         " AND TABLE_NAME = '" +
         table + "' AND INDEX_NAME = '" + index + "')";
}

// Only a registered tag is dropped, whose column and index its build made together.
std::vector<std::string> MariaDbDialect::drop_tag(const std::string& table,
                                                  const std::string& index,
                                                  const std::string& key_column) const {
  return {"ALTER TABLE " + quote(table) + " DROP INDEX " + quote(index) + ", DROP COLUMN " +
          quote(key_column)};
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

// Index keys: built-in functions only, as generated columns require; every piece is a binary
// string, so keys order by their bytes.
std::string MariaDbDialect::key_text(const std::string& quoted_column, int width) const {
  std::string blanks;
  for (int i = 0; i < width; ++i) blanks += "20";
  return "IFNULL(" + quoted_column + ", X'" + blanks + "')";
}

std::string MariaDbDialect::key_concat(const std::vector<std::string>& parts) const {
  std::string out = "CONCAT(";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : ", ") + parts[i];
  return out + ")";
}

std::string MariaDbDialect::key_date(const std::string& quoted_column) const {
  const std::string& c = quoted_column;
  return "CAST(IFNULL(CONCAT(LPAD(YEAR(" + c + "), 4, '0'), LPAD(MONTH(" + c +
         "), 2, '0'), LPAD(DAYOFMONTH(" + c + "), 2, '0')), '        ') AS BINARY)";
}

std::string MariaDbDialect::key_numeric(const std::string& quoted_column) const {
  return "IFNULL(" + quoted_column + ", 0)";
}

std::string MariaDbDialect::key_recno() const { return quote("velmo_recno"); }

std::string MariaDbDialect::key_number(const std::string& number, bool zeros, int width,
                                       int decimals) const {
  const std::string w = std::to_string(width);
  // The number as plain text with exactly `decimals` decimals, rounded half away from zero.
  const std::string s = "CAST(CAST(" + number + " AS DECIMAL(65, " + std::to_string(decimals) +
                        ")) AS CHAR CHARACTER SET ascii)";
  const std::string fits = !zeros ? "LPAD(" + s + ", " + w + ", ' ')"
                                  : "IF(LEFT(" + s + ", 1) = '-', CONCAT('-', LPAD(SUBSTRING(" + s +
                                        ", 2), " + std::to_string(width - 1) + ", '0')), LPAD(" +
                                        s + ", " + w + ", '0'))";
  return "CAST(IF(LENGTH(" + s + ") > " + w + ", REPEAT('*', " + w + "), " + fits + ") AS BINARY)";
}

// In hexadecimal each digit x becomes 15 - x. The digits go through letters that HEX() never
// writes, so one REPLACE never undoes another.
std::string MariaDbDialect::key_descend(const std::string& bytes) const {
  static const std::string digits = "0123456789ABCDEF";
  std::string out = "HEX(" + bytes + ")";
  for (std::size_t i = 0; i < 16; ++i) {
    out = "REPLACE(" + out + ", '" + digits[i] + "', '" + static_cast<char>('g' + i) + "')";
  }
  for (std::size_t i = 0; i < 16; ++i) {
    out = "REPLACE(" + out + ", '" + static_cast<char>('g' + i) + "', '" + digits[15 - i] + "')";
  }
  return "UNHEX(" + out + ")";
}

// UPPER() does nothing to binary strings; each letter is replaced on its own.
std::string MariaDbDialect::key_upper(const std::string& bytes) const {
  std::string sql = bytes;
  for (char c = 'a'; c <= 'z'; ++c) {
    sql = "REPLACE(" + sql + ", '" + c + "', '" + static_cast<char>(c - 'a' + 'A') + "')";
  }
  return sql;
}

std::string MariaDbDialect::bytes_type(int width) const {
  return width > 0 ? "VARBINARY(" + std::to_string(width) + ")" : "BLOB";
}

std::string MariaDbDialect::ascii_type(int width) const {
  return "VARCHAR(" + std::to_string(width) + ") CHARACTER SET ascii";
}

std::string MariaDbDialect::time_as_text(const std::string& quoted_column) const {
  return "DATE_FORMAT(" + quoted_column + ", '%Y-%m-%d %H:%i:%s')";
}

// MySQL has no INSERT ... that ignores only a duplicate key (IGNORE turns every error into a
// warning); setting the key to itself changes nothing.
std::string MariaDbDialect::keep_existing_row(const std::string& quoted_key) const {
  return " ON DUPLICATE KEY UPDATE " + quoted_key + " = " + quoted_key;
}

std::string MariaDbDialect::key_left(const std::string& bytes, int count) const {
  return "LEFT(" + bytes + ", " + std::to_string(count) + ")";
}

}  // namespace velmo::sqldriver::mariadb
