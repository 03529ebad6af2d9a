// Child processes started with fork and exec; see command.h. While the child runs, the
// launcher ignores the terminal's interrupt and quit keys as system() does, so that Ctrl-C
// reaches the child only and the launcher goes on once the child has ended.
#include "platform/command.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace velmo::platform {
namespace {

class IgnoreTerminalSignals {
 public:
  IgnoreTerminalSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &saved_int_);
    sigaction(SIGQUIT, &ignore, &saved_quit_);
  }
  ~IgnoreTerminalSignals() {
    sigaction(SIGINT, &saved_int_, nullptr);
    sigaction(SIGQUIT, &saved_quit_, nullptr);
  }
  IgnoreTerminalSignals(const IgnoreTerminalSignals&) = delete;
  IgnoreTerminalSignals& operator=(const IgnoreTerminalSignals&) = delete;

  // In the child, before exec: what the launcher had before, not the ignoring.
  void restore_in_child() const {
    sigaction(SIGINT, &saved_int_, nullptr);
    sigaction(SIGQUIT, &saved_quit_, nullptr);
  }

 private:
  struct sigaction saved_int_ {};
  struct sigaction saved_quit_ {};
};

int wait_for(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Everything the child needs is built before fork: after it, only async-signal-safe calls.
int spawn(const std::vector<std::string>& argv_strings, const char* folder, bool search_path) {
  std::vector<char*> argv;
  argv.reserve(argv_strings.size() + 1);
  for (const auto& arg : argv_strings) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  IgnoreTerminalSignals guard;
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    guard.restore_in_child();
    if (folder != nullptr && chdir(folder) != 0) _exit(127);
    if (search_path) {
      execvp(argv[0], argv.data());
    } else {
      execv(argv[0], argv.data());
    }
    _exit(127);
  }
  return wait_for(child);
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
