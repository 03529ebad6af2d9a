// Record numbers: each table's counter, checked at its first use after an open, repaired
// under the table's structure lock when a crash or another program left it unsound, and moved
// over from the form earlier versions made.
#include <algorithm>
#include <optional>

#include "data/sqldriver/driver.h"
#include "data/sqldriver/names.h"
#include "data/sqldriver/open_table.h"

namespace velmo::sqldriver {
namespace {

// The table's largest record number, from a counter check.
std::int64_t largest_of(const Result& check) { return check.empty() ? 0 : check.integer(0, 0); }

// Whether a counter check read the counter's row.
bool row_read(const Result& check) { return !check.empty() && !check.is_null(0, 1); }

// The number a next_value statement took: the value of its row, or the insert id of the one
// row it moved on; 0 when it took none (a counter row that is not there).
std::int64_t number_taken(const Result& r) {
  if (!r.columns.empty()) return r.empty() ? 0 : r.integer(0, 0);
  return r.affected == 1 ? static_cast<std::int64_t>(r.insert_id) : 0;
}

// The tables whose counters are still of the earlier form, from their names.
std::vector<std::string> tables_named_in(const Result& found) {
  const std::string prefix = sequence_name("");
  std::vector<std::string> out;
  for (std::size_t i = 0; i < found.rows.size(); ++i) {
    const std::string name = found.text(i, 0);
    if (name.rfind(prefix, 0) != 0) continue;
    if (const auto table = table_name(name.substr(prefix.size()))) out.push_back(*table);
  }
  return out;
}

}  // namespace

// The counter as appends rely on it: there, readable, and ahead of every record number in
// the table. A crash while a table was being made can leave it missing or without its row
// (on MariaDB the table and its counter are made in separate statements, and a sequence of
// earlier versions was written in more than one step); numbers written by another program
// can leave it behind; a counter of the form earlier versions made is moved over, going on
// after the last number it gave. Under the table's structure lock, so that stations finding
// it so together repair it once; gives the next record number.
std::int64_t Driver::repair_counter(Engine& engine, const std::string& table) {
  const SqlDialect& d = engine.dialect();
  std::vector<Statement> reads{{d.counter_exists_query(table), {}}};
  const std::string earlier = d.earlier_counter_exists_query(table);
  if (!earlier.empty()) reads.push_back({earlier, {}});
  DdlGuard ddl(engine, table, reads);
  std::string what = "missing";
  if (!ddl.read().front().empty()) {
    std::optional<Result> check;
    try {
      check = engine.execute(d.counter_check(table));
      if (!row_read(*check)) what = "without its row";
    } catch (const Error& e) {
      if (e.connection_gone()) throw;
      what = "unreadable (" + std::string(e.what()) + ")";
    }
    if (check && row_read(*check)) {
      std::int64_t next = number_taken(engine.execute(d.next_value(table)));
      const std::int64_t largest = largest_of(engine.execute(d.counter_check(table)));
      if (next <= largest) {
        engine.execute(d.counter_set(table, largest));
        next = number_taken(engine.execute(d.next_value(table)));
        report("append", table,
               "record counter of " + table + " was behind the records; set after " +
                   std::to_string(largest));
      }
      ddl.commit();
      return next;
    }
    // Only making it again helps. It is dropped without being asked for a number first,
    // which MariaDB may not survive on a sequence without its row.
    engine.execute(d.drop_counter(table));
  }
  const bool moving_over = !earlier.empty() && !ddl.read().back().empty();
  const std::int64_t last = moving_over
                                ? last_given(engine, table)
                                : engine
                                      .execute("SELECT COALESCE(MAX(" + d.quote("velmo_recno") +
                                               "), 0) FROM " + d.quote(table))
                                      .integer(0, 0);
  // The earlier counter goes only once the new one is there: a station stopped in between
  // leaves it behind, unused, and never a table without a counter that knows its numbers.
  std::vector<Statement> make;
  for (const auto& sql : d.create_counter(table, last)) make.push_back({sql, {}});
  if (moving_over) make.push_back({d.drop_earlier_counter(table), {}});
  make.push_back({d.next_value(table), {}});
  BatchResult made = engine.execute_batch(make);
  if (made.error) made.error->raise();
  const std::int64_t next = number_taken(made.results.back());
  ddl.commit();
  if (moving_over) {
    report("append", table,
           "record counter of " + table + " moved over from the earlier form; going on after " +
               std::to_string(last));
  } else {
    report("append", table,
           "record counter of " + table + " was " + what + "; made again after " +
               std::to_string(last));
  }
  return next;
}

// A new record number from the table's counter, checked once per open, at its first use.
std::int64_t Driver::next_record_number(OpenTable& t) {
  Engine& engine = *t.engine;
  const SqlDialect& d = engine.dialect();
  if (t.counter_checked) {
    const std::int64_t next = number_taken(engine.execute(d.next_value(t.table)));
    if (next > 0) return next;
    // Its row went since the check (removed by hand): made again as at the first use.
    return repair_counter(engine, t.table);
  }
  // The check and the number in one round trip. The number is what tells a counter behind the
  // records (a cached sequence's row can be ahead of it); reading the row first ends the batch
  // on a counter that cannot be read before it is asked for a number.
  BatchResult r =
      engine.execute_batch({{d.counter_check(t.table), {}}, {d.next_value(t.table), {}}});
  if (r.error && r.error->connection_gone()) r.error->raise();
  std::int64_t next = 0;
  if (r.ran(1) && row_read(r.results[0]) && number_taken(r.results[1]) > largest_of(r.results[0])) {
    next = number_taken(r.results[1]);
  } else {
    next = repair_counter(engine, t.table);
  }
  t.counter_checked = true;
  return next;
}

// Counters of the earlier form, found in a database made by an earlier version: each moved
// over under its own table's structure lock, one after the other, so that stations doing the
// same at once move each one once. One that cannot be moved now is moved at its table's first
// append.
void Driver::move_over_earlier_counters(Engine& engine, const Result& found) {
  for (const std::string& table : tables_named_in(found)) {
    try {
      move_over_counter(engine, table);
    } catch (const Error& e) {
      if (e.connection_gone()) throw;
      report("open", table, "record counter not moved over: " + std::string(e.what()));
    }
  }
}

// Moves the table's counter of the earlier form over, when it still has one.
void Driver::move_over_counter(Engine& engine, const std::string& table) {
  const SqlDialect& d = engine.dialect();
  DdlGuard ddl(engine, table, {{d.earlier_counter_exists_query(table), {}}});
  if (ddl.read().front().empty()) {
    ddl.commit();  // another station was first
    return;
  }
  const std::int64_t last = last_given(engine, table);
  std::vector<Statement> make;
  for (const auto& sql : d.create_counter(table, last)) make.push_back({sql, {}});
  make.push_back({d.drop_earlier_counter(table), {}});
  ddl.commit(std::move(make));
  report("open", table,
         "record counter of " + table + " moved over from the earlier form; going on after " +
             std::to_string(last));
}

// The last number an earlier counter gave, or the table's largest record number when that is
// larger or the counter cannot be read; a number it gave may be on a record not written yet,
// so none of them is given again.
std::int64_t Driver::last_given(Engine& engine, const std::string& table) {
  const SqlDialect& d = engine.dialect();
  std::int64_t last =
      engine
          .execute("SELECT COALESCE(MAX(" + d.quote("velmo_recno") + "), 0) FROM " + d.quote(table))
          .integer(0, 0);
  try {
    const Result r = engine.execute(d.earlier_counter_next(table));
    if (!r.empty() && !r.is_null(0, 0)) last = std::max(last, r.integer(0, 0) - 1);
  } catch (const Error& e) {
    if (e.connection_gone()) throw;
    report("append", table,
           "earlier record counter unreadable (" + std::string(e.what()) +
               "); going on after the records");
  }
  return last;
}

}  // namespace velmo::sqldriver
