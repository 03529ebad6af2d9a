// Records of the current table: moving through them a window at a time, reading and
// buffering fields, appending, and record locks.
#include <algorithm>
#include <optional>

#include "data/sqldriver/driver.h"
#include "data/sqldriver/names.h"
#include "data/sqldriver/open_table.h"
#include "data/sqldriver/values.h"

namespace velmo::sqldriver {

void Driver::read_if_unread(OpenTable& t) {
  if (!t.unread) return;
  reported("read", t.table, [&] {
    fetch_after(t, 0);
    t.unread = false;
  });
}

void Driver::go_top() {
  OpenTable& t = current();
  reported("go_top", t.table, [&] {
    // The first record, held by this station, is still the first (numbers only grow) and
    // nobody else can have written it: it stays, with what was put on it; the records after
    // it are read afresh when the table moves on.
    if (!t.unread && t.from_start && !t.at_end && !t.unsaved &&
        t.locks.count(t.page.front().recno)) {
      if (t.position != 0) {
        flush_pending(t);
        t.position = 0;
      }
      t.page.resize(1);
      return;
    }
    flush_pending(t);
    fetch_after(t, 0);
    t.unread = false;
  });
}

void Driver::skip() {
  OpenTable& t = current();
  read_if_unread(t);
  reported("skip", t.table, [&] {
    flush_pending(t);
    if (t.at_end) return;
    if (t.position + 1 < t.page.size()) {
      ++t.position;
      return;
    }
    // Past the window: the next one comes from the server, with what others appended since.
    fetch_after(t, t.page[t.position].recno);
  });
}

bool Driver::eof() {
  if (!current_) return true;
  read_if_unread(*current_);
  return current_->at_end;
}

std::int64_t Driver::recno() {
  if (!current_) return 0;
  read_if_unread(*current_);
  return current_->at_end ? 0 : current_->page[current_->position].recno;
}

std::string Driver::get(std::string_view field) {
  OpenTable& t = current();
  const int index = t.field_index(field);
  if (index < 0) {
    report("get", t.table, "no field \"" + std::string(field) + "\"");
    throw driver_error(Error::Category::NotFound,
                       "no field \"" + std::string(field) + "\" in " + t.table);
  }
  read_if_unread(t);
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
  reported("append", t.table, [&] {
    flush_pending(t);
    Row row;
    row.recno = next_record_number(t);
    for (const auto& f : t.fields) row.values.push_back(blank_value(f));
    t.page.assign(1, std::move(row));
    t.position = 0;
    t.at_end = false;
    t.unsaved = true;
    t.unread = false;
  });
}

bool Driver::lock() {
  OpenTable& t = current();
  read_if_unread(t);
  if (t.at_end) return true;  // no record, nothing another station could hold
  const std::int64_t number = t.page[t.position].recno;
  if (t.locks.count(number)) return true;
  return reported("lock", t.table, [&] {
    // The lock and, under it, the record as it is now, in one round trip: the holder writes
    // on what the record is now, not on what was read before. The read is not used when
    // the lock is refused.
    std::vector<Statement> batch{t.engine->record_lock_statement(t.table, number)};
    if (!t.unsaved) batch.push_back({records_query(t, "=", false), {Param::number(number)}});
    BatchResult r = t.engine->execute_batch(batch);
    if (!r.ran(0)) r.error->raise();
    if (!t.engine->record_lock_outcome(r.results[0])) return false;
    t.locks.insert(number);
    if (batch.size() > 1) {
      if (!r.ran(1)) r.error->raise();
      if (!r.results[1].empty()) t.page[t.position] = to_row(t.fields, r.results[1], 0);
    }
    return true;
  });
}

void Driver::unlock() {
  OpenTable& t = current();
  // Written (and committed) while still held, then let go, in one round trip.
  const std::map<std::size_t, std::string> pending = t.pending;
  std::optional<Error> failure;
  try {
    const WriteAndRelease r = write_then_release(
        t, t.engine->release_record_locks_statements(t.table, {t.locks.begin(), t.locks.end()}));
    if (r.written && !t.at_end)
      for (const auto& [index, value] : pending) t.page[t.position].values[index] = value;
    failure = r.error;
  } catch (const Error& e) {
    failure = e;
  }
  t.locks.clear();
  if (failure) {
    report("unlock", t.table, failure->what());
    failure->raise();
  }
}

void Driver::commit() {
  OpenTable& t = current();
  reported("commit", t.table, [&] { flush_pending(t); });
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
  if (first) first->raise();
}

}  // namespace velmo::sqldriver
