// Launching with a pipe on standard output, read as it comes.
#include "support/timed_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace velmo::testing {
namespace {

// Strips spaces only, not tabs; a line of nothing but spaces becomes empty. For "  READY " the
// first and last letters are at 2 and 6, so 5 characters are kept.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

TimedLaunch launch_until_line(const std::filesystem::path& program,
                              const std::vector<std::string>& args,
                              const std::filesystem::path& folder,
                              const std::map<std::string, std::string>& environment,
                              const std::string& line, std::chrono::seconds limit) {
  // Keyed by name, so a value given by the caller replaces the inherited one instead of standing
  // beside it as a second entry.
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : environment) merged[name] = value;
  std::vector<std::string> env_text;
  for (const auto& [name, value] : merged) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers lead into the strings of env_text, which must not change from here until the
  // child has called execve. The same holds for argv_text below.
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Made before the fork, like the argument arrays, so the child needs no memory allocation, which
  // could hang if another thread held the allocator's lock at the fork.
  const std::string folder_text = folder.string();

  int out[2];
  if (pipe(out) != 0) return {};
  const auto began = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    close(out[0]);
    close(out[1]);
    return {};
  }
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    // The folder changes before execve, so a relative program path is looked up from that folder.
    // Standard error stays that of the test process.
    if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || chdir(folder_text.c_str()) != 0)
      _exit(126);
    close(out[0]);
    execve(argv[0], argv.data(), envp.data());
    // _exit leaves out the exit handlers and buffered output that the child copied from the test
    // process.
    _exit(127);
  }
  // While the parent held this end open, read would never report the end of the output after the
  // program had finished.
  close(out[1]);

  TimedLaunch result;
  std::string pending;
  const auto deadline = began + limit;
  char buffer[4096];
  for (;;) {
    // Worked out again on each round, so output that trickles in does not extend the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    // Taken once per read, before the text is split, so the time spent on the lines does not
    // count.
    const auto now = std::chrono::steady_clock::now();
    if (n <= 0) {
      result.taken = std::chrono::duration_cast<std::chrono::microseconds>(now - began);
      break;
    }
    // A read can stop in the middle of a line; the rest waits here until its newline arrives.
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string text = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!text.empty() && text.back() == '\r') text.pop_back();
      result.output += text + "\n";
      if (!result.reached && trimmed(text) == trimmed(line)) {
        result.reached = true;
        result.taken = std::chrono::duration_cast<std::chrono::microseconds>(now - began);
      }
    }
    if (result.reached) break;
  }
  // A child that has already ended keeps its process id until waitpid, so the signal cannot reach
  // another process.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(out[0]);
  return result;
}

}  // namespace velmo::testing
