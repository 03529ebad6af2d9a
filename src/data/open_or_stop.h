// Opening one table for the routines that expect it open afterwards: another station's
// passing use is waited out with a notice between attempts; anything else ends the run.
#pragma once

#include <string>
#include <string_view>

#include "data/sqldriver/driver.h"
#include "run/settings.h"

namespace velmo::data {

// One attempt; None when the alias is open now.
// `reads`: what the open reads along with its lock (see sqldriver::OpenReads).
sqldriver::TableOpenFailure try_open(Run& run, const std::string& table, std::string_view alias,
                                     sqldriver::OpenMode mode, int conn,
                                     sqldriver::OpenReads reads = {});

// Opens the table, retrying without limit while another station holds it (shared open
// against its exclusive use, or exclusive open against its open), each attempt paced by
// the notice's wait. Any other failure is told in an alert and ends the run (status 1).
void open_or_stop(Run& run, const std::string& table, std::string_view alias,
                  sqldriver::OpenMode mode, int conn, sqldriver::OpenReads reads = {});

// As open_or_stop, but a table that is not there is the caller's to tell: the result is
// Missing then, None once the alias is open.
sqldriver::TableOpenFailure open_unless_missing(Run& run, const std::string& table,
                                                std::string_view alias, sqldriver::OpenMode mode,
                                                int conn, sqldriver::OpenReads reads = {});

[[noreturn]] void stop_on_open_failure(Run& run, const std::string& table, std::string_view alias,
                                       sqldriver::TableOpenFailure failure);

}  // namespace velmo::data
