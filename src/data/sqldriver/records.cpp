// Records of the current table: moving through them a window at a time, reading and
// buffering fields, appending, and record locks.
#include <algorithm>

#include "data/sqldriver/driver.h"
#include "data/sqldriver/names.h"
#include "data/sqldriver/open_table.h"
#include "data/sqldriver/values.h"

namespace velmo::sqldriver {
namespace {

std::string records_query(const OpenTable& t, std::string_view condition, bool limited) {
  const SqlDialect& d = t.engine->dialect();
  std::string sql = "SELECT " + select_list(d, t.fields) + " FROM " + d.quote(t.table) + " WHERE " +
                    d.quote("velmo_deleted") + " = false AND " + d.quote("velmo_recno") + " " +
                    std::string(condition) + " ? ORDER BY " + d.quote("velmo_recno");
  if (limited) sql += " LIMIT " + std::to_string(kPageSize);
  return sql;
}

// The current record as the server has it now, keeping what is not yet written.
void refresh_current(OpenTable& t) {
  if (t.at_end || t.unsaved) return;
  Row& row = t.page[t.position];
  const Result r = t.engine->execute(records_query(t, "=", false), {Param::number(row.recno)});
  if (!r.empty()) row = to_row(t.fields, r, 0);
}

// A new record number from the table's sequence. A table made without one (by another
// program, or before sequences) gets it here, starting after its highest number.
std::int64_t next_record_number(Engine& engine, const std::string& table) {
  const SqlDialect& d = engine.dialect();
  const std::string sequence = sequence_name(table);
  try {
    return engine.execute(d.next_value(sequence)).integer(0, 0);
  } catch (const Error& e) {
    if (e.category() != Error::Category::NotFound) throw;
  }
  {
    DdlGuard ddl(engine, table);
    const Result top = engine.execute("SELECT COALESCE(MAX(" + d.quote("velmo_recno") +
                                      "), 0) FROM " + d.quote(table));
    engine.execute(d.create_sequence(sequence, top.integer(0, 0) + 1));
    ddl.commit();
  }
  return engine.execute(d.next_value(sequence)).integer(0, 0);
}

}  // namespace

void fetch_after(OpenTable& t, std::int64_t recno) {
  const Result r = t.engine->execute(records_query(t, ">", true), {Param::number(recno)});
  t.page.clear();
  for (std::size_t i = 0; i < r.rows.size(); ++i) t.page.push_back(to_row(t.fields, r, i));
  t.position = 0;
  t.at_end = t.page.empty();
}

void flush_pending(OpenTable& t) {
  if (t.pending.empty() && !t.unsaved) return;
  std::map<std::size_t, std::string> pending;
  pending.swap(t.pending);  // a failed write is reported once, not again at every move
  const bool insert = t.unsaved;
  t.unsaved = false;
  if (t.at_end) return;
  const SqlDialect& d = t.engine->dialect();
  Row& row = t.page[t.position];
  std::string sql;
  Params params;
  if (insert) {
    std::string columns = d.quote("velmo_recno"), marks = "?";
    params.push_back(Param::number(row.recno));
    for (const auto& [index, value] : pending) {
      columns += ", " + d.quote(to_lower(t.fields[index].name));
      marks += ", ?";
      params.push_back(to_param(t.fields[index], value));
    }
    sql = "INSERT INTO " + d.quote(t.table) + " (" + columns + ") VALUES (" + marks + ")";
  } else {
    std::string sets;
    for (const auto& [index, value] : pending) {
      if (!sets.empty()) sets += ", ";
      sets += d.quote(to_lower(t.fields[index].name)) + " = ?";
      params.push_back(to_param(t.fields[index], value));
    }
    params.push_back(Param::number(row.recno));
    sql =
        "UPDATE " + d.quote(t.table) + " SET " + sets + " WHERE " + d.quote("velmo_recno") + " = ?";
  }
  t.engine->execute(sql, params);
  for (const auto& [index, value] : pending) row.values[index] = value;
}

void Driver::read_if_unread(OpenTable& t) const {
  if (!t.unread) return;
  try {
    fetch_after(t, 0);
    t.unread = false;
  } catch (const Error& e) {
    report("read", t.table, e.what());
    throw;
  }
}

void Driver::go_top() {
  OpenTable& t = current();
  try {
    flush_pending(t);
    fetch_after(t, 0);
    t.unread = false;
  } catch (const Error& e) {
    report("go_top", t.table, e.what());
    throw;
  }
}

void Driver::skip() {
  OpenTable& t = current();
  read_if_unread(t);
  try {
    flush_pending(t);
    if (t.at_end) return;
    if (t.position + 1 < t.page.size()) {
      ++t.position;
      return;
    }
    // Past the window: the next one comes from the server, with what others appended since.
    fetch_after(t, t.page[t.position].recno);
  } catch (const Error& e) {
    report("skip", t.table, e.what());
    throw;
  }
}

bool Driver::eof() const {
  if (!current_) return true;
  read_if_unread(*current_);
  return current_->at_end;
}

std::int64_t Driver::recno() const {
  if (!current_) return 0;
  read_if_unread(*current_);
  return current_->at_end ? 0 : current_->page[current_->position].recno;
}

std::string Driver::get(std::string_view field) const {
  const OpenTable& t = current();
  const int index = t.field_index(field);
  if (index < 0) {
    report("get", t.table, "no field \"" + std::string(field) + "\"");
    throw driver_error(Error::Category::NotFound,
                       "no field \"" + std::string(field) + "\" in " + t.table);
  }
  read_if_unread(*current_);
  const auto i = static_cast<std::size_t>(index);
  if (const auto it = t.pending.find(i); it != t.pending.end()) return it->second;
  if (t.at_end) return blank_value(t.fields[i]);
  return t.page[t.position].values[i];
}

void Driver::put(std::string_view field, std::string_view value) {
  OpenTable& t = current();
  read_if_unread(t);
  const int index = t.field_index(field);
  std::string problem;
  if (index < 0) {
    problem = "no field \"" + std::string(field) + "\"";
  } else if (t.at_end) {
    problem = "no current record to write " + std::string(field) + " in";
  } else {
    try {
      t.pending[static_cast<std::size_t>(index)] =
          normalise(t.fields[static_cast<std::size_t>(index)], value);
      return;
    } catch (const BadValue& e) {
      problem = std::string(field) + ": " + e.what();
    }
  }
  report("put", t.table, problem);
  throw driver_error(index < 0 || t.at_end ? Error::Category::NotFound : Error::Category::Other,
                     problem);
}

void Driver::append() {
  OpenTable& t = current();
  try {
    flush_pending(t);
    Row row;
    row.recno = next_record_number(*t.engine, t.table);
    for (const auto& f : t.fields) row.values.push_back(blank_value(f));
    t.page.assign(1, std::move(row));
    t.position = 0;
    t.at_end = false;
    t.unsaved = true;
    t.unread = false;
  } catch (const Error& e) {
    report("append", t.table, e.what());
    throw;
  }
}

bool Driver::lock() {
  OpenTable& t = current();
  read_if_unread(t);
  if (t.at_end) return true;  // no record, nothing another station could hold
  const std::int64_t number = t.page[t.position].recno;
  if (t.locks.count(number)) return true;
  try {
    if (!t.engine->try_record_lock(t.table, number)) return false;
    t.locks.insert(number);
    // The holder writes on what the record is now, not on what was read before.
    refresh_current(t);
    return true;
  } catch (const Error& e) {
    report("lock", t.table, e.what());
    throw;
  }
}

void Driver::unlock() {
  OpenTable& t = current();
  try {
    flush_pending(t);  // written while still held
    t.engine->release_record_locks(t.table, {t.locks.begin(), t.locks.end()});
    t.locks.clear();
  } catch (const Error& e) {
    t.locks.clear();
    report("unlock", t.table, e.what());
    throw;
  }
}

void Driver::commit() {
  OpenTable& t = current();
  try {
    flush_pending(t);
  } catch (const Error& e) {
    report("commit", t.table, e.what());
    throw;
  }
}

void Driver::commit_all() {
  std::optional<Error> first;
  for (auto& [alias, t] : tables_) {
    try {
      flush_pending(*t);
    } catch (const Error& e) {
      report("commit", t->table, e.what());
      if (!first) first = e;
    }
  }
  if (first) throw *first;
}

}  // namespace velmo::sqldriver
