// The history table and its rows; see run_history.h.
#include "data/run_history.h"

#include <set>

#include "data/local_run_records.h"
#include "data/sqldriver/sql_dialect.h"
#include "platform/files.h"

namespace velmo::data {
namespace fs = std::filesystem;
namespace {

using sqldriver::Driver;
using sqldriver::Error;
using sqldriver::PlainStatement;
using sqldriver::PlainValue;

// Texts that come from the system or the operator (names, the folder, the package and its
// version, the role, messages) are kept as bytes: they are console text, which the database's
// character set need not hold.
constexpr const char* kColumns[] = {
    "run_id",           "machine",    "os_user",  "folder",  "role",        "package", "version",
    "launcher_version", "started_at", "ended_at", "outcome", "exit_status", "message"};

// The history's SQL, in the connection's dialect.
class HistorySql {
 public:
  explicit HistorySql(Driver& db) : d_(db.dialect()) {}

  std::string q(std::string_view name) const { return d_.quote(name); }
  std::string table() const { return q(kHistoryTable); }

  std::string create() const {
    const std::string bytes = " " + d_.bytes_type(1024) + " NOT NULL, ";
    const std::string long_bytes = " " + d_.bytes_type(0);
    const std::string time = " " + d_.time_type();
    return "CREATE TABLE " + table() + " (" + q("run_id") + " " + d_.ascii_type(32) +
           " NOT NULL PRIMARY KEY, " + q("machine") + bytes + q("os_user") + bytes + q("folder") +
           long_bytes + " NOT NULL, " + q("role") + bytes + q("package") + bytes + q("version") +
           bytes + q("launcher_version") + " varchar(64) NOT NULL, " + q("started_at") + time +
           " NOT NULL, " + q("ended_at") + time + " NULL, " + q("outcome") + " varchar(32) NULL, " +
           q("exit_status") + " integer NULL, " + q("message") + long_bytes + " NULL)";
  }

  // The server's clock now; `back` moves it back by the seconds of one parameter.
  std::string now(bool back = false) const { return back ? d_.utc_now_back() : d_.utc_now(); }
  std::string time_value() const { return d_.time_parameter(); }
  std::string time_text(std::string_view column) const { return d_.time_as_text(q(column)); }

  // INSERT of the columns with these value expressions that leaves a row already there alone.
  std::string insert_once(const std::vector<std::string>& values) const {
    std::string sql = "INSERT INTO " + table() + " (";
    for (std::size_t i = 0; i < values.size(); ++i) sql += (i ? ", " : "") + q(kColumns[i]);
    sql += ") VALUES (";
    for (std::size_t i = 0; i < values.size(); ++i) sql += (i ? ", " : "") + values[i];
    return sql + ")" + d_.keep_existing_row(q("run_id"));
  }

  // The end of a run whose row has none yet.
  std::string end(const std::string& ended) const {
    return "UPDATE " + table() + " SET " + q("ended_at") + " = " + ended + ", " + q("outcome") +
           " = ?, " + q("exit_status") + " = ?, " + q("message") + " = ? WHERE " + q("run_id") +
           " = ? AND " + q("ended_at") + " IS NULL";
  }

 private:
  const sqldriver::SqlDialect& d_;
};

std::vector<PlainValue> identity(const RunRow& row) {
  return {PlainValue::text(row.id),       PlainValue::bytes(row.machine),
          PlainValue::bytes(row.user),    PlainValue::bytes(row.folder),
          PlainValue::bytes(row.role),    PlainValue::bytes(row.package),
          PlainValue::bytes(row.version), PlainValue::text(row.launcher_version)};
}

std::vector<PlainValue> ending(const RunRow& row) {
  return {PlainValue::text(row.outcome), PlainValue::text(row.exit_status),
          PlainValue::bytes(row.message), PlainValue::text(row.id)};
}

std::vector<std::string> placeholders(std::size_t n) { return std::vector<std::string>(n, "?"); }

// A record kept in tmp/: written whole if it is not there, its end added if only its start
// reached the database. Times by the station's clock, there having been no server to ask.
std::vector<PlainStatement> send_statements(const HistorySql& sql, const RunRow& row) {
  auto values = placeholders(8);
  values.push_back(sql.time_value());
  values.push_back(sql.time_value());
  values.insert(values.end(), 3, "?");
  auto bound = identity(row);
  for (const auto& v :
       {PlainValue::text(row.started), PlainValue::text(row.ended), PlainValue::text(row.outcome),
        PlainValue::text(row.exit_status), PlainValue::bytes(row.message)})
    bound.push_back(v);
  auto end_values = ending(row);
  end_values.insert(end_values.begin(), PlainValue::text(row.ended));
  return {{sql.insert_once(values), std::move(bound)},
          {sql.end(sql.time_value()), std::move(end_values)}};
}

PlainStatement start_statement(const HistorySql& sql, const RunRow& row) {
  auto values = placeholders(8);
  values.push_back(sql.now());
  return {sql.insert_once(values), identity(row)};
}

fs::path here() {
  auto folder = platform::current_folder();
  return folder.empty() ? fs::path(".") : folder;
}

void log_history_failure(Run& run, const std::string& what) {
  run.db.log_failure("history", std::string(kHistoryTable) + ": " + what);
}

bool connected(Run& run) { return run.settings.NCNN > 0 && run.db.connection_type() != 0; }

// Writes `batch`; on the first run on this database the table is made first, herd-safe, and
// the rows go with the end of its creation.
void write_making_table(Run& run, const HistorySql& sql, const std::vector<PlainStatement>& batch) {
  try {
    run.db.run_plain(batch);
  } catch (const Error& e) {
    if (e.category() != Error::Category::NotFound) throw;
    run.db.create_plain_table(kHistoryTable, sql.create(), batch);
  }
}

}  // namespace

void record_run_start(Run& run, const RunRow& row) {
  if (!connected(run)) return;
  try {
    const HistorySql sql(run.db);
    std::vector<PlainStatement> batch;
    std::set<std::string> sent;
    for (const auto& pending : local_run_records(here())) {
      for (auto& s : send_statements(sql, pending)) batch.push_back(std::move(s));
      sent.insert(pending.id);
    }
    batch.push_back(start_statement(sql, row));
    try {
      write_making_table(run, sql, batch);
    } catch (const Error& e) {
      // A record of tmp/ that the database will not take must not keep every later start
      // out: the start goes alone, the records stay for the next run.
      if (sent.empty() || e.connection_gone()) throw;
      log_history_failure(run, std::string("the records of tmp/ were not taken: ") + e.what());
      sent.clear();
      write_making_table(run, sql, {batch.back()});
    }
    run.record.started_in_database = true;
    if (!forget_local_runs(here(), sent))
      log_history_failure(run, "the records sent could not be removed from tmp/");
  } catch (const Error& e) {
    log_history_failure(run, std::string("the run's start was not recorded: ") + e.what());
    // A database that refuses the row (a user who may not write it) refuses its end too: it
    // is not asked again, nor kept in tmp/ to be refused by every later run.
    if (!e.connection_gone()) run.record.refused = true;
  }
}

void record_run_end(Run& run, const RunRow& row, bool database_usable) {
  if (run.record.ended || run.record.refused) return;
  run.record.ended = true;
  if (database_usable && connected(run)) {
    try {
      const HistorySql sql(run.db);
      if (run.record.started_in_database) {
        run.db.run_plain({{sql.end(sql.now()), ending(row)}});
      } else {
        auto values = placeholders(8);
        values.push_back(sql.now(true));
        values.push_back(sql.now());
        values.insert(values.end(), 3, "?");
        auto bound = identity(row);
        bound.push_back(PlainValue::text(std::to_string(row.seconds)));
        for (const auto& v : {PlainValue::text(row.outcome), PlainValue::text(row.exit_status),
                              PlainValue::bytes(row.message)})
          bound.push_back(v);
        write_making_table(run, sql, {{sql.insert_once(values), bound}});
      }
      return;
    } catch (const Error& e) {
      log_history_failure(run, std::string("the run's end was not recorded: ") + e.what());
      // An answer that never came may yet have been written: the id makes sending it again
      // harmless.
    }
  }
  if (!keep_run_locally(here(), row))
    log_history_failure(run, "the run's record could not be kept in tmp/ either");
}

std::vector<RunRow> read_run_history(Driver& db) {
  const HistorySql sql(db);
  std::string select = "SELECT ";
  for (const char* column : kColumns) {
    const std::string_view c(column);
    if (c != "run_id") select += ", ";
    select += c == "started_at" || c == "ended_at" ? sql.time_text(c) : sql.q(c);
  }
  select += " FROM " + sql.table() + " ORDER BY " + sql.q("started_at") + ", " + sql.q("run_id");
  const auto results = db.run_plain({{select, {}}});
  std::vector<RunRow> rows;
  for (const auto& r : results.front()) {
    auto at = [&](std::size_t i) { return r[i].value_or(std::string()); };
    rows.push_back({at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9), at(10),
                    at(11), at(12)});
  }
  return rows;
}

}  // namespace velmo::data
