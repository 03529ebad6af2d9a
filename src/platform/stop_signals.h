// The signals that ask the launcher to stop: terminate, hang-up, interrupt and quit. By default
// the run ends at once, the terminal given back first. While the launcher has something to
// finish (a package being applied, a command running), they are only noted and passed on to
// the running command; the run then ends in order where it next waits, and the process ends by
// the noted signal after its clean-up (end_by_signal).
#pragma once

namespace velmo::platform {

// Installs the handlers (once; later calls change nothing).
void catch_stop_signals();

// What gives the terminal back before an immediate end; null for nothing. Called from the
// signal handler, so it must do only what a handler may.
void set_terminal_restorer(void (*restore)());

// The stop signal noted, 0 when none.
int stop_signal();

// Ends the process as `sig` would have ended it (no core file for quit).
[[noreturn]] void end_by_signal(int sig);

// While one exists, stop signals are only noted (and passed on to a running command). When the
// last one goes with a signal noted, the process ends by that signal, the terminal given back.
class StopSignalsDeferred {
 public:
  StopSignalsDeferred();
  ~StopSignalsDeferred();
  StopSignalsDeferred(const StopSignalsDeferred&) = delete;
  StopSignalsDeferred& operator=(const StopSignalsDeferred&) = delete;
};

// The process group of the command that runs, to which noted signals are passed on; 0 when
// none runs. A signal noted before the group was set is passed on at once.
void set_running_command(long process_group);

}  // namespace velmo::platform
