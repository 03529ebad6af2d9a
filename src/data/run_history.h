// The history of runs: a table of the launcher's own in the installation's database, outside
// the product's catalog, one row per run. A run writes its row when the package step begins
// and completes it when the run ends, so that a run killed meanwhile stays visible without an
// end. A run that cannot reach the database keeps its record in the product folder's tmp/
// (local_run_records.h), and the next run that connects sends it; the id that the station made
// lets it arrive once however often it is sent.
//
// Writing the history never stops a run: a failure is one line in sql1.log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/sqldriver/driver.h"
#include "run/settings.h"

namespace velmo::data {

inline constexpr std::string_view kHistoryTable = "velmoatualiza_runs";

// One run as the history keeps it. Times are UTC "YYYY-MM-DD HH:MM:SS"; `ended` empty when no
// end was recorded. `seconds` (written only) is how long the run has taken so far, which sets
// the start of a row written whole at its end by the server's clock.
struct RunRow {
  std::string id, machine, user, folder, role, package, version, launcher_version;
  std::string started, ended, outcome, exit_status, message;
  long seconds = 0;
};

// The row of a run that began now: its start on the server's clock, no end. Pending records of
// tmp/ go in the same round trip, and leave tmp/ once they are in. The table is made when the
// database lacks it.
void record_run_start(Run& run, const RunRow& row);

// The end of the run: the row completed (or written whole when the start was never recorded);
// kept in tmp/ when the database cannot take it, or at once when `database_usable` is false (a
// server gone silent, a connection lost: asking again would only wait). Once only.
void record_run_end(Run& run, const RunRow& row, bool database_usable = true);

// Every run, oldest first. Throws sqldriver::Error (NotFound when there is no history yet).
std::vector<RunRow> read_run_history(sqldriver::Driver& db);

}  // namespace velmo::data
