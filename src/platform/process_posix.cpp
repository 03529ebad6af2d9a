// Processes on POSIX systems; see process.h.
#include "platform/process.h"

#include <unistd.h>

#include <cstdlib>

namespace velmo::platform {

long current_process_id() { return static_cast<long>(getpid()); }

std::string machine_tag() {
  char name[256] = {};
  // One byte is held back, so a name cut to fit still ends in a zero. On failure the tag is that
  // of an empty name.
  if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  return machine_tag_of(name);
}

std::filesystem::path executable_path() {
  // With an error code the call does not throw where /proc is absent.
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

std::optional<std::filesystem::path> environment_path(const char* name) {
  const char* value = std::getenv(name);
  // Null is tested first; an empty value counts as unset.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

bool standard_streams_are_terminal() { return ::isatty(STDOUT_FILENO) && ::isatty(STDIN_FILENO); }

bool standard_input_is_terminal() { return ::isatty(STDIN_FILENO); }

}  // namespace velmo::platform
