// Processes on POSIX systems; see process.h.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/names.h"
#include "platform/process.h"

namespace velmo::platform {

long current_process_id() { return static_cast<long>(getpid()); }

std::string machine_tag() {
  char name[256] = {};
  // One byte is held back, so a name cut to fit still ends in a zero. On failure the tag is that
  // of an empty name.
  if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  return machine_tag_of(name);
}

std::string machine_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return console_from_path(std::filesystem::path(name));
}

std::string user_name() {
  // The account the process runs as; USER only when the system has no entry for it (a
  // container's numeric user, say).
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
    return console_from_path(std::filesystem::path(found->pw_name));
  const char* user = std::getenv("USER");
  return user ? console_from_path(std::filesystem::path(user)) : std::string();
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
