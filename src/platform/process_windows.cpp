// Processes on Windows; see process.h.
#include <lmcons.h>
#include <windows.h>

#include <string>

#include "platform/names.h"
#include "platform/process.h"

namespace velmo::platform {

long current_process_id() { return static_cast<long>(GetCurrentProcessId()); }

std::string machine_tag() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // Passed in as the room in the buffer, terminator included.
  DWORD size = sizeof name;
  if (GetComputerNameA(name, &size) == 0) name[0] = '\0';
  return machine_tag_of(name);
}

std::string machine_name() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (GetComputerNameW(name, &size) == 0) return {};
  return console_from_path(std::filesystem::path(std::wstring(name, size)));
}

std::string user_name() {
  wchar_t name[UNLEN + 1] = {};
  DWORD size = UNLEN + 1;
  if (GetUserNameW(name, &size) == 0 || size == 0) return {};
  return console_from_path(std::filesystem::path(std::wstring(name, size - 1)));
}

// A result that fills the buffer was cut short, so the buffer doubles, 260 to 520 and on, until
// the path fits with room to spare.
std::filesystem::path executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got == 0) return {};
    if (got < buffer.size()) {
      buffer.resize(got);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::filesystem::path> environment_path(const char* name) {
  // Widens byte by byte, which suits ASCII names only.
  const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  // This size counts the terminator: 0 means unset, 1 means empty.
  if (size <= 1) return std::nullopt;
  std::wstring value(size, L'\0');
  size = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  // The second call returns the length without the terminator, so this drops it.
  value.resize(size);
  if (value.empty()) return std::nullopt;
  return std::filesystem::path(value);
}

// GetConsoleMode succeeds only on a console handle; the mode itself is not used.
bool standard_input_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool standard_streams_are_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
         GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

}  // namespace velmo::platform
