// PostgreSQL's way of saying the driver's statements, the baseline for every engine.
#include "data/sqldriver/sql_dialect.h"

#include <algorithm>

#include "data/sqldriver/names.h"

namespace velmo::sqldriver {
namespace {

// Turns field, table and tag descriptions into PostgreSQL text; every method returns strings and
// sends nothing itself. Larger statements are built from smaller virtual pieces, so a derived
// dialect that overrides a piece changes each statement built from it. For a structure change,
// add_field, drop_field and resize_field give bare clauses, alter_table joins them into one
// statement, and tag_statements gives what must run after it. No state is kept: names of counters
// and width checks are derived again on each call, so making, reading and dropping must derive
// them alike. The statements of key_support_functions must have run before SQL from the key
// methods that call those helpers is used.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// structure_query looks for 'velmo_w_' plus the column name, and resize_field drops the check
// under this name. If the two patterns parted, "C" columns would read back as "M".
std::string width_check_name(const FieldDef& field) {
  return std::string(kOwnPrefix) + "w_" + to_lower(field.name);
}

}  // namespace

std::string SqlDialect::quote(std::string_view identifier) const {
  std::string out = "\"";
  for (char c : identifier) {
    // A quote inside a name is doubled, so a"b becomes "a""b" and cannot end the identifier early.
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string SqlDialect::column_type(const FieldDef& field) const {
  switch (field.type) {
    case 'D':
      return "date";
    case 'N':
      // Width 10 with 2 decimals gives numeric(10,2); structure_query unpacks both numbers from
      // the column's type modifier.
      return "numeric(" + std::to_string(field.width) + "," + std::to_string(field.decimals) + ")";
    default:
      return "bytea";  // C and M: bytes in, the same bytes out
  }
}

std::string SqlDialect::blank_bytes_literal(int width) const {
  // Width 3 makes the server build '202020' and decode it to three blanks, so the statement stays
  // short however wide the field is.
  return "decode(repeat('20', " + std::to_string(width) + "), 'hex')";
}

std::string SqlDialect::blank_default(int width) const { return blank_bytes_literal(width); }

// The leading blank matters, because column_definition appends this straight to the type.
std::string SqlDialect::memo_default() const { return " NOT NULL DEFAULT decode('', 'hex')"; }

std::string SqlDialect::width_constraint(const FieldDef& field) const {
  // bytea keeps no width of its own: the check both enforces the storage rule and tells the
  // width back when the structure is read.
  return " CONSTRAINT " + quote(width_check_name(field)) + " CHECK (octet_length(" +
         quote(to_lower(field.name)) + ") = " + std::to_string(field.width) + ")";
}

// Shared by create_table and add_field. The defaults serve the second as well: a NOT NULL column
// added to a table with rows needs a value for them, and for "C" that value must already pass the
// width check.
std::string SqlDialect::column_definition(const FieldDef& field) const {
  const std::string name = quote(to_lower(field.name));
  std::string out = name + " " + column_type(field);
  switch (field.type) {
    case 'C':
      out += " NOT NULL DEFAULT " + blank_default(field.width) + width_constraint(field);
      break;
    case 'M':
      out += memo_default();
      break;
    case 'N':
      out += " NOT NULL DEFAULT 0";
      break;
    default:
      break;  // D: NULL is the empty date
  }
  return out;
}

std::string SqlDialect::date_as_text(const std::string& quoted_column) const {
  return "to_char(" + quoted_column + ", 'YYYYMMDD')";
}

// The type letter is worked out from the catalog: date and numeric speak for themselves, a column
// with a width check is "C", and whatever is left is "M" with the fixed width 10. Both constraint
// joins are LEFT joins, so that columns without a check or a table without a primary key still
// give rows.
std::string SqlDialect::structure_query(const std::string&) const {
  // PostgreSQL packs a numeric's size as precision * 65536 + scale + 4. For numeric(10,2) that is
  // 655366: less 4, the high half gives 10 and the low half 2. A "C" width is the number after "="
  // in the check's text. array_position counts from 1, so 0 is free to mean "not in the key".
  // Dropped columns stay in pg_attribute and must be filtered out.
  return "SELECT a.attname,"
         " CASE WHEN t.typname = 'date' THEN 'D' WHEN t.typname = 'numeric' THEN 'N'"
         " WHEN w.oid IS NOT NULL THEN 'C' ELSE 'M' END,"
         " CASE WHEN t.typname = 'date' THEN 8"
         " WHEN t.typname = 'numeric' THEN ((a.atttypmod - 4) >> 16) & 65535"
         " WHEN w.oid IS NOT NULL THEN"
         " substring(pg_get_constraintdef(w.oid) from '= *([0-9]+)')::int ELSE 10 END,"
         " CASE WHEN t.typname = 'numeric' THEN (a.atttypmod - 4) & 65535 ELSE 0 END,"
         " COALESCE(array_position(p.conkey, a.attnum), 0)"
         " FROM pg_attribute a"
         " JOIN pg_class c ON c.oid = a.attrelid"
         " JOIN pg_namespace n ON n.oid = c.relnamespace"
         " JOIN pg_type t ON t.oid = a.atttypid"
         " LEFT JOIN pg_constraint w ON w.conrelid = c.oid AND w.contype = 'c'"
         " AND w.conname = 'velmo_w_' || a.attname"
         " LEFT JOIN pg_constraint p ON p.conrelid = c.oid AND p.contype = 'p'"
         " WHERE n.nspname = current_schema() AND c.relname = ? AND c.relkind IN ('r', 'p')"
         " AND a.attnum > 0 AND NOT a.attisdropped AND left(a.attname, 6) <> 'velmo_'"
         " ORDER BY a.attnum";
}

std::string SqlDialect::table_exists_query() const {
  return "SELECT 1 FROM information_schema.tables WHERE table_schema = " + current_schema() +
         " AND table_name = ?";
}

std::string SqlDialect::create_table(const std::string& table, const FieldList& fields) const {
  // The record number has no default, so an INSERT must supply it, taken from next_value. It is
  // UNIQUE rather than the primary key, which is left for the fields that ask for it.
  std::vector<std::string> columns{quote("velmo_recno") + " bigint NOT NULL UNIQUE"};
  for (const auto& field : fields) columns.push_back(column_definition(field));
  columns.push_back(quote("velmo_deleted") + " " + deleted_type() + " NOT NULL DEFAULT false");

  // Pointers are sorted rather than the fields, so columns keep the caller's order. With A at
  // position 2 and B at 1, the columns stay A, B while the key becomes ("b", "a").
  std::vector<const FieldDef*> key;
  for (const auto& field : fields)
    if (field.key_position > 0) key.push_back(&field);
  // Stable, so fields that share a position keep their order in the list.
  std::stable_sort(key.begin(), key.end(), [](const FieldDef* a, const FieldDef* b) {
    return a->key_position < b->key_position;
  });
  // Without key fields the clause is left out, since an empty PRIMARY KEY () is not valid SQL.
  if (!key.empty()) {
    std::vector<std::string> names;
    for (const FieldDef* field : key) names.push_back(quote(to_lower(field->name)));
    columns.push_back("PRIMARY KEY (" + join(names, ", ") + ")");
  }
  return "CREATE TABLE " + quote(table) + " (" + join(columns, ", ") + ")" + table_options();
}

std::vector<std::string> SqlDialect::create_counter(const std::string& table,
                                                    std::int64_t last) const {
  // A new table passes 0 and starts at 1; a last number of 41 starts at 42. A sequence already
  // there is left as it stands, and counter_set is what moves one.
  return {"CREATE SEQUENCE IF NOT EXISTS " + quote(sequence_name(table)) + " START WITH " +
          std::to_string(last + 1)};
}

// A number taken is not given back when the transaction rolls back, so record numbers can have
// gaps but are not handed out twice.
std::string SqlDialect::next_value(const std::string& table) const {
  // nextval() takes the sequence's name as text; checked names hold no quotes.
  return "SELECT nextval('" + quote(sequence_name(table)) + "')";
}

std::string SqlDialect::counter_check(const std::string& table) const {
  // A fresh sequence already shows its start value as last_value, so an empty new table gives 0
  // and 1, and after the first record both are 1. A largest record number above last_value means
  // the counter has fallen behind.
  return "SELECT (SELECT COALESCE(MAX(" + quote("velmo_recno") + "), 0) FROM " + quote(table) +
         "), last_value FROM " + quote(sequence_name(table));
}

std::string SqlDialect::counter_set(const std::string& table, std::int64_t last) const {
  // The two-argument setval marks the value as used, so 41 makes the next number 42. The value
  // must be at least 1, the lowest an ascending sequence accepts by default.
  return "SELECT setval('" + quote(sequence_name(table)) + "', " + std::to_string(last) + ")";
}

// Asks the catalog rather than the sequence, so a missing one gives no row instead of an error.
// The name stands here as plain text, without identifier quotes, because relname holds it that
// way.
std::string SqlDialect::counter_exists_query(const std::string& table) const {
  return "SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
         " WHERE n.nspname = current_schema() AND c.relname = '" +
         sequence_name(table) + "' AND c.relkind = 'S'";
}

std::string SqlDialect::drop_counter(const std::string& table) const {
  return "DROP SEQUENCE IF EXISTS " + quote(sequence_name(table));
}

std::vector<std::string> SqlDialect::add_field(const FieldDef& field) const {
  return {"ADD COLUMN " + column_definition(field)};
}

std::vector<std::string> SqlDialect::drop_field(const FieldDef& field) const {
  // PostgreSQL drops the column's width check along with it, so a field that changes type can be
  // dropped and added again under the same name in one ALTER TABLE.
  return {"DROP COLUMN " + quote(to_lower(field.name))};
}

std::vector<std::string> SqlDialect::resize_field(const FieldDef&, const FieldDef& to) const {
  const std::string name = quote(to_lower(to.name));
  // The cast rounds to the new decimals: going from numeric(10,2) to numeric(8,1) turns 12.35 into
  // 12.4. A value with too many whole digits makes the statement fail.
  if (to.type == 'N') return {"ALTER COLUMN " + name + " TYPE " + column_type(to)};
  // "D" and "M" have fixed widths, so there is nothing to resize.
  if (to.type != 'C') return {};
  // Re-pad or cut every stored value to the new width in the same rewrite of the table.
  const std::string width = std::to_string(to.width);
  const std::string check = quote(width_check_name(to));
  // The old check must go first, as it would refuse values of the new width. Padding by the full
  // new width and then cutting serves both directions: from 3 to 5, 'abc' grows to 8 bytes and is
  // cut to 'abc' and two blanks; from 5 to 3, 'abcde' becomes 'abc'. The default must change too,
  // or rows that rely on it would fail the new check.
  return {"DROP CONSTRAINT " + check,
          "ALTER COLUMN " + name + " TYPE bytea USING substring(" + name + " || " +
              blank_bytes_literal(to.width) + " from 1 for " + width + ")",
          "ALTER COLUMN " + name + " SET DEFAULT " + blank_default(to.width),
          "ADD CONSTRAINT " + check + " CHECK (octet_length(" + name + ") = " + width + ")"};
}

// SET LOCAL lasts until the transaction ends, so this must run in the same transaction as the
// ALTER TABLE and before it. It bounds the wait for locks, not the time the change itself takes.
std::vector<std::string> SqlDialect::alter_settings(bool) const {
  // A cut value needs no leave here: the USING clause of resize_field cuts it.
  return {"SET LOCAL lock_timeout = '" + std::to_string(kStructureLockWaitSeconds) + "s'"};
}

std::string SqlDialect::alter_table(const std::string& table,
                                    const std::vector<std::string>& clauses, bool) const {
  // Needs at least one clause; change_structure returns early when its plan has none.
  return "ALTER TABLE " + quote(table) + " " + join(clauses, ", ");
}

std::vector<std::string> SqlDialect::after_widening(const std::string&,
                                                    const std::vector<Widened>&) const {
  return {};  // the ALTER's USING has padded them already
}

std::vector<std::string> SqlDialect::create_tag(const std::string& table, const std::string& index,
                                                const std::string&, const std::string& key_sql, int,
                                                TagParts) const {
  // An index over an expression needs its own parentheses inside the column list, hence the double
  // ones. The record number comes second, so equal keys are ordered by it. IF NOT EXISTS compares
  // only the name, so an index with an outdated key would be kept unless dropped first.
  return {"CREATE INDEX IF NOT EXISTS " + quote(index) + " ON " + quote(table) + " ((" + key_sql +
          "), " + quote("velmo_recno") + ")"};
}

std::vector<std::string> SqlDialect::drop_tag(const std::string&, const std::string& index,
                                              const std::string&) const {
  return {"DROP INDEX IF EXISTS " + quote(index)};
}

// Nothing joins the ALTER TABLE here: a new key may read columns that are in their final form only
// once it has run.
std::vector<std::string> SqlDialect::tag_clauses(const std::vector<TagChange>&) const { return {}; }

std::vector<std::string> SqlDialect::tag_statements(const std::string& table,
                                                    const std::vector<TagChange>& tags) const {
  // Dropping a column drops the indexes over it; a changed key needs its index made again.
  std::vector<std::string> out;
  for (const auto& tag : tags) {
    // The column drop may have removed this index already, so IF EXISTS is needed. An empty
    // key_sql ends the work here and the tag stays gone.
    out.push_back("DROP INDEX IF EXISTS " + quote(tag.index));
    if (!tag.key_sql.empty()) {
      auto create = create_tag(table, tag.index, tag.key_column, tag.key_sql, tag.width, {});
      out.insert(out.end(), create.begin(), create.end());
    }
  }
  return out;
}

std::vector<std::string> SqlDialect::bookkeeping_tables() const {
  // The key is bag and tag without the table, so a tag name can occur only once in a bag,
  // whichever table it belongs to.
  return {"CREATE TABLE IF NOT EXISTS " + quote(kTagsTable) +
              " (bag varchar(64) NOT NULL, table_name varchar(64) NOT NULL,"
              " tag varchar(16) NOT NULL, key_text varchar(1024) NOT NULL,"
              " PRIMARY KEY (bag, tag))" +
              table_options(),
          "CREATE TABLE IF NOT EXISTS " + quote(kMetaTable) +
              " (name varchar(64) NOT NULL PRIMARY KEY, value varchar(64) NOT NULL)" +
              table_options()};
}

// Index keys. The helper functions of key_support_functions() are IMMUTABLE, as an
// expression index requires, and give bytea, so keys order by their bytes.
std::string SqlDialect::key_text(const std::string& quoted_column, int width) const {
  std::string blanks;
  for (int i = 0; i < width; ++i) blanks += "20";
  // Without coalesce, one NULL column would make the whole concatenated key NULL.
  return "coalesce(" + quoted_column + ", decode('" + blanks + "', 'hex'))";
}

std::string SqlDialect::key_concat(const std::vector<std::string>& parts) const {
  return "(" + join(parts, " || ") + ")";
}

std::string SqlDialect::key_date(const std::string& quoted_column) const {
  // date_as_text cannot serve here: to_char is not IMMUTABLE, so PostgreSQL refuses it in an
  // index.
  return "velmo_dtos(" + quoted_column + ")";
}

std::string SqlDialect::key_numeric(const std::string& quoted_column) const {
  return quoted_column;
}

std::string SqlDialect::key_recno() const { return quote("velmo_recno") + "::numeric"; }

std::string SqlDialect::key_number(const std::string& number, bool zeros, int width,
                                   int decimals) const {
  return std::string(zeros ? "velmo_strzero(" : "velmo_str(") + number + ", " +
         std::to_string(width) + ", " + std::to_string(decimals) + ")";
}

std::string SqlDialect::key_descend(const std::string& bytes) const {
  // Swapping each hex digit for its complement gives 255 - b: 41 becomes be, that is 65 becomes
  // 190. Keys of equal length then sort in reverse.
  return "velmo_descend(" + bytes + ")";
}

std::string SqlDialect::key_upper(const std::string& bytes) const {
  return "velmo_upper(" + bytes + ")";
}

std::string SqlDialect::key_left(const std::string& bytes, int count) const {
  return "substring(" + bytes + " from 1 for " + std::to_string(count) + ")";
}

std::string SqlDialect::ascii_type(int width) const {
  return "varchar(" + std::to_string(width) + ")";
}

// Cuts the fraction off, where storing into timestamp(0) would round it: 10:00:00.7 stays 10:00:00
// rather than becoming 10:00:01. now() is the start of the transaction, so repeated calls within
// one agree.
std::string SqlDialect::utc_now() const { return "date_trunc('second', now() AT TIME ZONE 'UTC')"; }

std::string SqlDialect::utc_now_back() const {
  return utc_now() + " - CAST(? AS integer) * interval '1 second'";
}

std::string SqlDialect::time_as_text(const std::string& quoted_column) const {
  // MI is minutes, as MM would give the month again, and HH24 keeps afternoon hours apart from
  // morning ones.
  return "to_char(" + quoted_column + ", 'YYYY-MM-DD HH24:MI:SS')";
}

std::string SqlDialect::keep_existing_row(const std::string& quoted_key) const {
  // The key column must carry a unique or primary key constraint, or PostgreSQL rejects the
  // clause. A clash on another unique column still fails.
  return " ON CONFLICT (" + quoted_key + ") DO NOTHING";
}

// Take -1.5 at width 6 with 2 decimals: the text is '-1.50', which velmo_str pads to ' -1.50',
// while velmo_strzero keeps the sign in front and gives '-01.50'. 12345.6 becomes '12345.60', 8
// characters, and so six asterisks. The length test must come first, because lpad would silently
// cut a text that is too long. Index entries hold the results of these functions, so a change to
// what one returns leaves existing indexes out of step until they are rebuilt.
std::vector<std::string> SqlDialect::key_support_functions() const {
  // Text goes to bytea through decode(..., 'escape'): the texts made here hold digits,
  // signs, points, blanks and asterisks only, never a backslash. Rounding numeric with
  // round() is half away from zero and leaves exactly d decimals.
  return {
      "CREATE OR REPLACE FUNCTION velmo_dtos(d date) RETURNS bytea LANGUAGE sql IMMUTABLE "
      "PARALLEL SAFE AS $$ SELECT CASE WHEN d IS NULL THEN decode('2020202020202020', 'hex') "
      "ELSE decode(lpad(extract(year FROM d)::int::text, 4, '0') || "
      "lpad(extract(month FROM d)::int::text, 2, '0') || "
      "lpad(extract(day FROM d)::int::text, 2, '0'), 'escape') END $$",

      "CREATE OR REPLACE FUNCTION velmo_str(n numeric, w integer, d integer) RETURNS bytea "
      "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT decode(CASE WHEN length(s) > w "
      "THEN repeat('*', w) ELSE lpad(s, w, ' ') END, 'escape') "
      "FROM (SELECT round(coalesce(n, 0), d)::text AS s) AS v $$",

      "CREATE OR REPLACE FUNCTION velmo_strzero(n numeric, w integer, d integer) RETURNS bytea "
      "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT decode(CASE WHEN length(s) > w "
      "THEN repeat('*', w) WHEN left(s, 1) = '-' THEN '-' || lpad(substr(s, 2), w - 1, '0') "
      "ELSE lpad(s, w, '0') END, 'escape') "
      "FROM (SELECT round(coalesce(n, 0), d)::text AS s) AS v $$",

      "CREATE OR REPLACE FUNCTION velmo_descend(b bytea) RETURNS bytea LANGUAGE sql IMMUTABLE "
      "PARALLEL SAFE AS $$ SELECT decode(translate(encode(b, 'hex'), '0123456789abcdef', "
      "'fedcba9876543210'), 'hex') $$",

      // The escape form shows bytes from 0x80 as octal digits, so only ASCII letters change.
      "CREATE OR REPLACE FUNCTION velmo_upper(b bytea) RETURNS bytea LANGUAGE sql IMMUTABLE "
      "PARALLEL SAFE AS $$ SELECT decode(translate(encode(b, 'escape'), "
      "'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'), 'escape') $$",
  };
}

}  // namespace velmo::sqldriver
