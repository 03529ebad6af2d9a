// The operating-system questions answered on Linux and other POSIX systems; see os.h.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/os.h"

namespace velmo::platform {

std::filesystem::path executable_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

std::optional<std::tm> local_time(std::time_t when) {
  tzset();  // localtime_r alone may keep a time zone read before TZ changed
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return std::nullopt;
  return local;
}

std::string program_here(std::string_view file_name) { return "./" + std::string(file_name); }

long process_id() { return static_cast<long>(::getpid()); }

bool process_alive(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool standard_streams_are_terminal() {
  return ::isatty(STDOUT_FILENO) && ::isatty(STDIN_FILENO);
}

}  // namespace velmo::platform
