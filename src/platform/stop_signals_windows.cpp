// Stop requests on Windows: the console's control events; see stop_signals.h. The system calls
// the handler on a thread of its own. While the launcher has something to finish, the handler
// notes the event, ends the running command's job and wakes a wait for the console; the main
// thread then ends the run in order and ends the process (end_by_signal). For the window
// closing and the session ending the system ends the process as soon as the handler returns
// (and after a few seconds in any case), so that handler does not return: the process ends
// from the main thread, once it has judged and cleaned up.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <mutex>

#include "platform/stop_signals.h"

namespace velmo::platform {
namespace {

std::atomic<int> g_noted{0};
int g_deferred = 0;
// The handler runs beside the main thread: whether it ends the run at once, or notes the stop
// for the main thread, is decided against the deferrals' starts and ends under this lock. An
// end at once keeps it, so that no deferred part starts while the process ends.
std::mutex g_deferral_lock;
std::atomic<HANDLE> g_command_job{nullptr};
std::atomic<void (*)()> g_restore{nullptr};
std::atomic<bool> g_installed{false};

HANDLE noted_event() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

int signal_of(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return SIGINT;
    case CTRL_BREAK_EVENT:
      return SIGBREAK;
    default:
      return SIGTERM;  // the window closes, or the session ends
  }
}

// The command and whatever it started, all in its job, end as a control event ends a program.
void pass_on(HANDLE job) { TerminateJobObject(job, STATUS_CONTROL_C_EXIT); }

BOOL WINAPI on_control_event(DWORD event) {
  // Ctrl+C typed while a command runs is the command's: the console sends it there as well.
  if (event == CTRL_C_EVENT && g_command_job.load() != nullptr) return TRUE;
  {
    std::lock_guard lock(g_deferral_lock);
    if (g_deferred == 0) end_by_signal(signal_of(event));
    int none = 0;
    g_noted.compare_exchange_strong(none, signal_of(event));
  }
  SetEvent(noted_event());
  // Read after noting: a command that starts meanwhile is ended here or where it is set.
  if (HANDLE job = g_command_job.load()) pass_on(job);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  Sleep(INFINITE);  // the main thread ends the process
  return TRUE;
}

}  // namespace

void catch_stop_signals() {
  if (g_installed.exchange(true)) return;
  noted_event();
  SetConsoleCtrlHandler(on_control_event, TRUE);
}

void set_terminal_restorer(void (*restore)()) { g_restore.store(restore); }

int stop_signal() { return g_noted.load(); }

// Whatever the event, the status is the one Windows' own handling gives a program that a
// control event ended. As a signal does on POSIX systems, the end runs no exit handlers and
// detaches no libraries: they could wait for a lock that the other thread, stopped where it
// was, still holds.
void end_by_signal(int) {
  if (auto restore = g_restore.load()) restore();
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  ExitProcess(STATUS_CONTROL_C_EXIT);  // not reached
}

StopSignalsDeferred::StopSignalsDeferred() {
  std::lock_guard lock(g_deferral_lock);
  ++g_deferred;
}

// Leaving the last deferral with a stop noted: nothing is left to finish, so the process ends
// now, as it would have when the event came.
StopSignalsDeferred::~StopSignalsDeferred() {
  std::lock_guard lock(g_deferral_lock);
  if (--g_deferred > 0) return;
  if (const int sig = g_noted.load(); sig != 0) end_by_signal(sig);
}

void set_running_command(std::intptr_t command) {
  const auto job = reinterpret_cast<HANDLE>(command);
  g_command_job.store(job);
  if (g_noted.load() != 0 && job != nullptr) pass_on(job);
}

void* stop_noted_event() { return noted_event(); }

}  // namespace velmo::platform
