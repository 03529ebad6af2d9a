// Builds the run (deployment settings, console back end, driver) and calls MAIN; returns the
// exit status of the stop that ended the run.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velmo::startup {

// What a program built for tests alone hands the launcher; the launcher that users run gives
// nothing, and nothing of its environment can stand in for it.
struct TestHooks {
  // Called at named points of the package step (see Run::pause_for_test).
  std::function<void(std::string_view point)> pause;
  // Divides every database wait, so that a test of a frozen server does not wait minutes.
  int limits_divisor = 1;
  // The machine's name in the run's record, for a test's stations that share one machine.
  std::string machine_name;
};

// `velmoatualiza --status ...` is told by status_view.h; any other start is a run.
int run_launcher(int argc, char** argv, const TestHooks& hooks = {});

}  // namespace velmo::startup
