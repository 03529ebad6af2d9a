// The bodies of the driver's shared helpers (open_table.h): reading structure and records,
// building the pending write, the driver's own failures.
#include "data/sqldriver/open_table.h"

#include <map>
#include <optional>

#include "data/sqldriver/names.h"
#include "data/sqldriver/values.h"

namespace velmo::sqldriver {

RecoverableError driver_error(Error::Category category, const std::string& message) {
  return RecoverableError(Error("driver", "", category, "", message, true));
}

Result own_tables_query(Engine& engine, std::string_view sql, const Params& params) {
  try {
    // Only NotFound becomes an empty result; every other failure goes on to the caller, so a lost
    // connection is not mistaken for a database without tags.
    return engine.execute(sql, params);
  } catch (const Error& e) {
    // Before the first tag of a database the driver's tables are not there: nothing is
    // registered, which is no failure.
    if (e.category() == Error::Category::NotFound) return {};
    throw;
  }
}

// Compares upper case with upper case, which relies on structure_from having stored the field
// names that way.
int OpenTable::field_index(std::string_view name) const {
  const std::string upper = to_upper(name);
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == upper) return static_cast<int>(i);
  return -1;
}

Statement structure_statement(const Engine& engine, const std::string& table) {
  const SqlDialect& d = engine.dialect();
  // The dialect's query may name the table in several places, so the same value is bound once for
  // each parameter it declares.
  return {d.structure_query(table),
          std::vector<Param>(static_cast<std::size_t>(d.structure_query_parameters()),
                             Param::text(table))};
}

FieldList read_structure(Engine& engine, const std::string& table) {
  const Statement query = structure_statement(engine, table);
  try {
    return structure_from(engine.execute(query.sql, query.params));
  } catch (const Error& e) {
    if (e.category() == Error::Category::NotFound) return {};  // a missing table
    throw;
  }
}

FieldList structure_from(const Result& r) {
  FieldList out;
  // The columns are read by place: name, type, width, decimals, key position. Each dialect's
  // structure query must return them in this order. An empty type counts as 'C'.
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    FieldDef f;
    f.name = to_upper(r.text(i, 0));
    f.type = r.text(i, 1).empty() ? 'C' : r.text(i, 1)[0];
    f.width = static_cast<int>(r.integer(i, 2));
    f.decimals = static_cast<int>(r.integer(i, 3));
    f.key_position = static_cast<int>(r.integer(i, 4));
    out.push_back(f);
  }
  return out;
}

std::string select_list(const SqlDialect& dialect, const FieldList& fields) {
  // The record number comes first, so field i stands in result column i + 1; to_row reads by these
  // places, and the two must change together.
  std::string out = dialect.quote("velmo_recno");
  for (const auto& f : fields) {
    const std::string column = dialect.quote(to_lower(f.name));
    out += ", " + (f.type == 'D' ? dialect.date_as_text(column) : column);
  }
  return out;
}

Statement first_window_statement(const Engine& engine, const std::string& table) {
  const SqlDialect& d = engine.dialect();
  return {"SELECT * FROM " + d.quote(table) + " WHERE " + d.quote("velmo_deleted") +
              " = false ORDER BY " + d.quote("velmo_recno") + " LIMIT " + std::to_string(kPageSize),
          {}};
}

std::vector<Row> rows_by_name(const FieldList& fields, const Result& result) {
  // SELECT * returns the columns in the table's own order, so each field's place is looked up by
  // upper-case name instead of being assumed.
  std::map<std::string, std::size_t> column;
  for (std::size_t c = 0; c < result.columns.size(); ++c) column[to_upper(result.columns[c])] = c;
  const auto recno = column.find("VELMO_RECNO");
  std::vector<std::size_t> where;
  // The places are settled before any row is read, so a field missing from the result throws even
  // when the table has no records.
  for (const auto& f : fields) {
    const auto it = column.find(f.name);
    if (it == column.end() || recno == column.end())
      throw driver_error(Error::Category::NotFound, "the records lack the field " + f.name);
    where.push_back(it->second);
  }
  std::vector<Row> out;
  for (std::size_t r = 0; r < result.rows.size(); ++r) {
    Row row;
    row.recno = result.integer(r, recno->second);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::optional<std::string> value = result.rows[r][where[i]];
      // A date comes as YYYY-MM-DD here, where a named column would give YYYYMMDD.
      if (value && fields[i].type == 'D' && value->size() == 10 && (*value)[4] == '-')
        value = value->substr(0, 4) + value->substr(5, 2) + value->substr(8, 2);
      row.values.push_back(from_database(fields[i], value));
    }
    out.push_back(std::move(row));
  }
  return out;
}

Row to_row(const FieldList& fields, const Result& result, std::size_t row) {
  Row out;
  out.recno = result.integer(row, 0);
  out.values.reserve(fields.size());
  // The + 1 skips the record number that select_list puts in front.
  for (std::size_t i = 0; i < fields.size(); ++i)
    out.values.push_back(from_database(fields[i], result.rows[row][i + 1]));
  return out;
}

// `condition` goes into the SQL text as it stands, so it must be a fixed operator from the
// driver's code; the record number itself is bound to the "?".
std::string records_query(const OpenTable& t, std::string_view condition, bool limited) {
  const SqlDialect& d = t.engine->dialect();
  std::string sql = "SELECT " + select_list(d, t.fields) + " FROM " + d.quote(t.table) + " WHERE " +
                    d.quote("velmo_deleted") + " = false AND " + d.quote("velmo_recno") + " " +
                    std::string(condition) + " ? ORDER BY " + d.quote("velmo_recno");
  if (limited) sql += " LIMIT " + std::to_string(kPageSize);
  return sql;
}

void fetch_after(OpenTable& t, std::int64_t recno) {
  // The query runs before the old window is touched, so when it throws, the page and position are
  // still those from before.
  const Result r = t.engine->execute(records_query(t, ">", true), {Param::number(recno)});
  t.page.clear();
  for (std::size_t i = 0; i < r.rows.size(); ++i) t.page.push_back(to_row(t.fields, r, i));
  t.position = 0;
  // With no rows left the page is empty and at_end keeps row() from indexing into it. A start of 0
  // marks the window as holding the table's first record.
  t.at_end = t.page.empty();
  t.from_start = recno == 0;
}

void flush_pending(OpenTable& t) {
  // Copied first because take_pending empties t.pending, and the values are needed again below.
  // The buffered row takes them only once execute has returned, so a failed write leaves it
  // showing the old values.
  const std::map<std::size_t, std::string> pending = t.pending;
  const auto write = take_pending(t);
  if (!write) return;
  t.engine->execute(write->sql, write->params);
  Row& row = t.page[t.position];
  for (const auto& [index, value] : pending) row.values[index] = value;
}

std::optional<Statement> take_pending(OpenTable& t) {
  // An appended record with no values put yet still goes on, and becomes an INSERT of its record
  // number alone.
  if (t.pending.empty() && !t.unsaved) return std::nullopt;
  std::map<std::size_t, std::string> pending;
  pending.swap(t.pending);  // a failed write is reported once, not again at every move
  const bool insert = t.unsaved;
  t.unsaved = false;
  // Without a current record there is no row to write to; the changes have already been taken out
  // of t.pending and are dropped.
  if (t.at_end) return std::nullopt;
  const SqlDialect& d = t.engine->dialect();
  Row& row = t.page[t.position];
  std::string sql;
  Params params;
  if (insert) {
    std::string columns = d.quote("velmo_recno"), marks = "?";
    params.push_back(Param::number(row.recno));
    // Columns, marks and parameters grow in the same pass and so stay in step. For record 7 with
    // one pending field, the statement has two columns, two marks and the values 7 and that
    // field's.
    for (const auto& [index, value] : pending) {
      columns += ", " + d.quote(to_lower(t.fields[index].name));
      marks += ", ?";
      params.push_back(to_param(t.fields[index], value));
    }
    sql = "INSERT INTO " + d.quote(t.table) + " (" + columns + ") VALUES (" + marks + ")";
  } else {
    // Never empty in the end: an update gets here only with something pending, as the first check
    // returned otherwise.
    std::string sets;
    for (const auto& [index, value] : pending) {
      if (!sets.empty()) sets += ", ";
      sets += d.quote(to_lower(t.fields[index].name)) + " = ?";
      params.push_back(to_param(t.fields[index], value));
    }
    // Pushed after the values because the "?" of the WHERE clause is the last one in the
    // statement.
    params.push_back(Param::number(row.recno));
    sql =
        "UPDATE " + d.quote(t.table) + " SET " + sets + " WHERE " + d.quote("velmo_recno") + " = ?";
  }
  return Statement{sql, params};
}

WriteAndRelease write_then_release(OpenTable& t, const std::vector<Statement>& releases) {
  std::vector<Statement> batch;
  if (auto write = take_pending(t)) batch = t.engine->committed(std::move(*write));
  // committed may turn the write into several statements, so the place where the releases begin is
  // measured, not assumed to be 1.
  const std::size_t releases_at = batch.size();
  batch.insert(batch.end(), releases.begin(), releases.end());
  BatchResult r = t.engine->execute_batch(batch);
  WriteAndRelease out;
  out.error = r.error;
  // The results count the statements that succeeded. If the write takes 3 statements and 2 results
  // came back, the failure lies in the write and no release has run, so they are sent again. With
  // 3 or more results the write is through, and the failure belongs to a release.
  if (r.error && r.results.size() < releases_at) {
    out.release_error = t.engine->execute_batch(releases).error;
  } else {
    // Stays false when nothing was pending, even though the releases ran.
    out.written = releases_at > 0;
  }
  return out;
}

}  // namespace velmo::sqldriver
