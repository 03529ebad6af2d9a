// Child processes started with fork and exec; see command.h. The child runs in a process group
// of its own, which gets the terminal while it runs, so that the terminal's keys (Ctrl-C) reach
// it alone. A stop signal that reaches the launcher meanwhile is passed on to that whole group,
// and the launcher waits until every process of the group has ended before it goes on.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/command.h"
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/stop_signals.h"

namespace velmo::platform {
namespace {

// tcsetpgrp from a process group in the background would stop it with SIGTTOU.
void give_terminal(int fd, pid_t group) {
  sigset_t block, saved;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &saved);
  tcsetpgrp(fd, group);
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// The terminal to hand over: standard input, when it is a terminal whose foreground is ours.
int terminal_to_hand_over() {
  if (!isatty(STDIN_FILENO)) return -1;
  return tcgetpgrp(STDIN_FILENO) == getpgrp() ? STDIN_FILENO : -1;
}

int wait_for(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// After a stop signal was passed on, the command's whole group must end, not only the shell
// that started it. As the group's subreaper the launcher inherits its orphans and reaps them.
void wait_for_group(pid_t group) {
#ifdef __linux__
  for (;;) {
    if (waitpid(-group, nullptr, 0) < 0 && errno != EINTR) break;
  }
#endif
  while (kill(-group, 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Everything the child needs is built before fork: after it, only async-signal-safe calls.
int spawn(const std::vector<std::string>& argv_strings, const char* folder, bool search_path) {
  std::vector<char*> argv;
  argv.reserve(argv_strings.size() + 1);
  for (const auto& arg : argv_strings) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  catch_stop_signals();
  StopSignalsDeferred deferred;
  // Asked to stop already: nothing new is started.
  if (stop_signal() != 0) return -1;
#ifdef __linux__
  prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
  const int terminal = terminal_to_hand_over();
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    setpgid(0, 0);
    if (terminal >= 0) give_terminal(terminal, getpid());
    // The launcher's handlers go with exec; a signal meanwhile only lands here.
    if (folder != nullptr && chdir(folder) != 0) _exit(127);
    if (search_path) {
      execvp(argv[0], argv.data());
    } else {
      execv(argv[0], argv.data());
    }
    _exit(127);
  }
  setpgid(child, child);  // both sides, whichever runs first
  if (terminal >= 0) give_terminal(terminal, child);
  set_running_command(child);
  const int status = wait_for(child);
  if (stop_signal() != 0) wait_for_group(child);
  set_running_command(0);
  if (terminal >= 0) give_terminal(terminal, getpgrp());
  return status;
}

}  // namespace

int run_shell_command(const std::string& command_line, const std::filesystem::path& folder) {
  const std::string where = folder.empty() ? std::string(".") : folder.string();
  return spawn({"/bin/sh", "-c", command_line}, where.c_str(), false);
}

int run_program(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty()) return -1;
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn(argv, nullptr, true);
}

std::string program_here(std::string_view file_name) { return "./" + std::string(file_name); }

}  // namespace velmo::platform
