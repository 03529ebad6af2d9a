// Builds the run (deployment settings, console back end, driver) and calls MAIN; returns the
// exit status of the stop that ended the run.
#pragma once

namespace velmo::startup {

int run_launcher(int argc, char** argv);

}  // namespace velmo::startup
