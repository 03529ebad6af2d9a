// The run's record in the installation's history (data/run_history.h): made when the run
// begins, written when the package step begins and completed at every end of the run.
#pragma once

#include <string>

#include "run/settings.h"

namespace velmo::startup {

// The exit status recorded for a run that a stop signal ended: the shell's, 128 + its number.
inline constexpr int kSignalStatusBase = 128;

// Gives the run its id, the machine's name (`machine`, when not empty, in its place: a test's
// stations on one machine), the user, the product folder and its start.
void open_run_record(Run& run, const std::string& machine = {});

// The start of the package step: the row of this run, with no end yet.
void record_run_started(Run& run);

// The end: how the run ended (by the last message shown, or `signalled`) and its exit status.
// Never throws; once only.
void record_run_ended(Run& run, int status, bool signalled = false) noexcept;

}  // namespace velmo::startup
