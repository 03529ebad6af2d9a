// Stop signals on POSIX systems; see stop_signals.h.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>

#include "platform/stop_signals.h"

namespace velmo::platform {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Only lock-free atomics: the handler reads and writes them.
std::atomic<int> g_noted{0};
std::atomic<int> g_deferred{0};
std::atomic<pid_t> g_command_group{0};
std::atomic<void (*)()> g_restore{nullptr};
std::atomic<bool> g_installed{false};

// Quit is passed on as terminate: the command should end as asked, not leave a core file.
int passed_on(int sig) { return sig == SIGQUIT ? SIGTERM : sig; }

extern "C" void on_stop_signal(int sig) {
  int none = 0;
  g_noted.compare_exchange_strong(none, sig);
  // The update executable must never go on alone after the launcher.
  if (const pid_t group = g_command_group.load(); group > 0) kill(-group, passed_on(sig));
  if (g_deferred.load() > 0) return;
  if (auto restore = g_restore.load()) restore();
  end_by_signal(sig);
}

}  // namespace

void catch_stop_signals() {
  if (g_installed.exchange(true)) return;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : kStopSignals) sigaddset(&action.sa_mask, sig);
  // No SA_RESTART: a wait for a key or a child is interrupted, so that it sees the signal.
  action.sa_flags = 0;
  for (int sig : kStopSignals) {
    struct sigaction previous {};
    sigaction(sig, nullptr, &previous);
    // A signal ignored by whoever started us (nohup, a background job) stays ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

void set_terminal_restorer(void (*restore)()) { g_restore.store(restore); }

int stop_signal() { return g_noted.load(); }

void end_by_signal(int sig) {
  if (sig == SIGQUIT) {
    // A core file would land in the product folder.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(128 + sig);  // only if the signal did not end the process
}

StopSignalsDeferred::StopSignalsDeferred() { ++g_deferred; }

// Leaving the last deferral with a signal noted: nothing is left to finish, so the process
// ends now, as it would have when the signal came.
StopSignalsDeferred::~StopSignalsDeferred() {
  if (--g_deferred > 0) return;
  if (const int sig = g_noted.load(); sig != 0) {
    if (auto restore = g_restore.load()) restore();
    end_by_signal(sig);
  }
}

void set_running_command(std::intptr_t command) {
  const auto group = static_cast<pid_t>(command);
  g_command_group.store(group);
  if (const int sig = g_noted.load(); sig != 0 && group > 0) kill(-group, passed_on(sig));
}

}  // namespace velmo::platform
