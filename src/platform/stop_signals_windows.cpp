// Stop requests on Windows; see stop_signals.h. Windows has no such signals: the console's
// control events (Ctrl+C, Ctrl+Break, closing the window) are handled by the Win32 console back
// end, which gives the console back and ends the run, and leaves the keys to a running command.
// Nothing is ever noted here, so the deferred parts of a run go on as they always did there.
#include "platform/stop_signals.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

namespace velmo::platform {
namespace {

std::atomic<void (*)()> g_restore{nullptr};

}  // namespace

void catch_stop_signals() {}

void set_terminal_restorer(void (*restore)()) { g_restore.store(restore); }

int stop_signal() { return 0; }

void end_by_signal(int sig) {
  if (auto restore = g_restore.load()) restore();
  ExitProcess(static_cast<UINT>(128 + sig));
}

StopSignalsDeferred::StopSignalsDeferred() = default;

StopSignalsDeferred::~StopSignalsDeferred() = default;

void set_running_command(long) {}

}  // namespace velmo::platform
