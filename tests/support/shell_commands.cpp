// The tests' shell command lines (Info-ZIP zip, minisign): run by /bin/sh on Linux, and by
// the same Linux shell from the tests built for Windows under Wine, which starts a Unix program
// given to CreateProcessW.
#include <cstdlib>
#include <string>

#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <thread>
#else
#include <sys/wait.h>
#endif

namespace velmo::testing {
namespace fs = std::filesystem;

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

#ifdef _WIN32

std::string tool_path(const fs::path& path) {
  // Wine's own call: the Unix name of a Windows path, allocated on the process heap.
  using UnixName = char*(__cdecl*)(const wchar_t*);
  static const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return {};
  char* name = unix_name(fs::absolute(path).c_str());
  if (name == nullptr) return {};
  std::string unix_path(name);
  HeapFree(GetProcessHeap(), 0, name);
  return unix_path;
}

namespace {

std::wstring from_utf8(const std::string& text) {
  const int size = static_cast<int>(text.size());
  std::wstring wide(
      static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)),
      L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

}  // namespace

// Wine hands back neither a handle to wait on nor the exit status of a Unix program it starts,
// so the shell writes the status to a file once the command has ended, under the name looked
// for only when the file is whole.
int run_command(const std::string& command_line) {
  TempDir scratch;
  const std::string folder = tool_path(scratch.path());
  const std::string here = tool_path(fs::current_path());
  if (folder.empty() || here.empty() || folder.find('"') != std::string::npos) return -1;
  write_file(scratch.path() / "command", command_line);
  write_file(
      scratch.path() / "run",
      "folder=" + shell_quoted(folder) + "\ncd " + shell_quoted(here) +
          " && /bin/sh -c \"$(cat \"$folder/command\")\"\n"
          "echo $? > \"$folder/status.part\" && mv \"$folder/status.part\" \"$folder/status\"\n");
  std::wstring line = L"/bin/sh \"" + from_utf8(folder + "/run") + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return -1;
  }
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  const fs::path status = scratch.path() / "status";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!fs::exists(status)) {
    if (std::chrono::steady_clock::now() > give_up) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::atoi(read_file(status).c_str());
}

#else

std::string tool_path(const fs::path& path) { return path.string(); }

int run_command(const std::string& command_line) {
  int status = std::system(command_line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

bool zip_refuses_password(const fs::path& zip, const std::string& wrong_password) {
  // 82: no entry could be read for a bad password.
  return run_command("unzip -qq -t -P " + shell_quoted(wrong_password) + " " +
                     shell_quoted(tool_path(zip)) + " >/dev/null 2>&1") == 82;
}

}  // namespace velmo::testing
