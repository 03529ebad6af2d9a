// The signals that ask the launcher to stop: terminate, hang-up, interrupt and quit. By default
// the run ends at once, the terminal given back first. While the launcher has something to
// finish (a package being applied, a command running), they are only noted and passed on to
// the running command; the run then ends in order where it next waits, and the process ends by
// the noted signal after its clean-up (end_by_signal).
//
// On Windows the console's control events stand for them: Ctrl+Break, closing the window, and
// the session's logoff or shutdown ask to stop; Ctrl+C does too, except while a command runs,
// whose key it is then, as the interrupt key reaches only the command on POSIX systems.
// Passing a stop on ends the command's job outright, and the process ends with the status
// Windows gives a program that a control event ended.
#pragma once

#include <cstdint>

namespace velmo::platform {

// Installs the handlers (once; later calls change nothing).
void catch_stop_signals();

// What gives the terminal back before an immediate end; null for nothing. Called from the
// signal handler, so it must do only what a handler may.
void set_terminal_restorer(void (*restore)());

// The stop signal noted, 0 when none. On Windows the C run-time's number for the event:
// SIGINT for Ctrl+C, SIGBREAK for Ctrl+Break, SIGTERM for the window closing or the session
// ending.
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

// The command that runs, to which noted signals are passed on; 0 when none runs: its process
// group on POSIX systems, the handle of the job object it runs in on Windows. A signal noted
// before it was set is passed on at once.
void set_running_command(std::intptr_t command);

#ifdef _WIN32
// An event object (a HANDLE) set once a stop is noted: a wait for the console's input waits on
// it too, so that a stop ends the wait as a signal does on POSIX systems.
void* stop_noted_event();
#endif

}  // namespace velmo::platform
