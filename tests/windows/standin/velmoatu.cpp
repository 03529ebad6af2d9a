// Stand-in for the product's update executable, built for Windows, for the tests that run the
// Windows programs under Wine. It tells what it saw in the folder named by VELMO_STANDIN_RECORD
// ("command_line": its whole command line; "args": the current folder, then one argument a
// line; "listing": the names in the current folder; "marker": a copy of the start marker), then
// behaves as VELMO_STANDIN_BEHAVIOUR says: "completes" (the default) deletes the start marker
// and ends with 0, "completes-with-error" deletes it and ends with 5, "leaves-marker" ends with
// 0 and leaves it. Run as COMSPEC it records how the launcher calls the command interpreter.
//
// VELMO_STANDIN_EVENT=N (before the behaviour) or VELMO_STANDIN_EVENT_AFTER=N (after it)
// gives the launcher that started it the console control event N (1 Ctrl+Break, 2 the window
// closing, ...), as the console would, and waits up to a minute for the launcher's handler to
// return. A launcher that ends the update executable on the event ends it in that wait.
// "finished" in the record folder tells that it got to its end.
//
// VELMO_STANDIN_HOLD=1 makes it note its start as a line of "held" in the record folder, then
// hold on until "release" appears there (at most two minutes): the test, not the clock, decides
// when such an update ends.
#include <windows.h>
// After windows.h:
#include <tlhelp32.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "windows/control_event.h"

namespace fs = std::filesystem;

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), needed, nullptr, nullptr);
  return out;
}

std::wstring environment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

// The launcher: the nearest process named velmoatualiza.exe above this one.
HANDLE launcher_process() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
  std::map<DWORD, PROCESSENTRY32W> processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    processes[entry.th32ProcessID] = entry;
  }
  CloseHandle(snapshot);
  DWORD pid = GetCurrentProcessId();
  for (int depth = 0; depth < 8 && processes.count(pid); ++depth) {
    pid = processes[pid].th32ParentProcessID;
    const auto found = processes.find(pid);
    if (found != processes.end() && _wcsicmp(found->second.szExeFile, L"velmoatualiza.exe") == 0) {
      return OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
    }
  }
  return nullptr;
}

// Tells in "event" what became of it: "giving N" before it is given (the launcher may end this
// process at once), then "handled" once the launcher's handler has returned, or "not given".
void give_launcher_event(const wchar_t* variable, const fs::path& record) {
  const std::wstring event = environment(variable);
  if (event.empty()) return;
  std::ofstream told(record.empty() ? fs::path(L"NUL") : record / L"event", std::ios::binary);
  HANDLE launcher = launcher_process();
  if (launcher != nullptr) told << "giving " << utf8(event) << '\n' << std::flush;
  HANDLE handler = launcher ? velmo::wine_tools::deliver_control_event(
                                  launcher, std::wcstoul(event.c_str(), nullptr, 10))
                            : nullptr;
  if (handler == nullptr) {
    told << "not given\n";
  } else if (WaitForSingleObject(handler, 60000) == WAIT_OBJECT_0) {
    told << "handled\n";
  }
  told.flush();
  if (handler) CloseHandle(handler);
  if (launcher) CloseHandle(launcher);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring record = environment(L"VELMO_STANDIN_RECORD");
  const std::wstring behaviour = environment(L"VELMO_STANDIN_BEHAVIOUR");
  const fs::path marker = L"inicio_atul.vel";
  if (!record.empty()) {
    const fs::path folder = record;
    std::ofstream(folder / L"command_line", std::ios::binary) << utf8(GetCommandLineW());
    std::ofstream args(folder / L"args", std::ios::binary);
    args << utf8(fs::current_path().native()) << '\n';
    for (int i = 1; i < argc; ++i) args << utf8(argv[i]) << '\n';
    std::ofstream listing(folder / L"listing", std::ios::binary);
    for (const auto& entry : fs::directory_iterator(L".")) {
      listing << utf8(entry.path().filename().native()) << '\n';
    }
    std::error_code ignored;
    if (fs::exists(marker, ignored)) {
      fs::copy_file(marker, folder / L"marker", fs::copy_options::overwrite_existing, ignored);
    }
  }
  const fs::path record_folder = record;
  if (environment(L"VELMO_STANDIN_HOLD") == L"1" && !record.empty()) {
    std::ofstream(record_folder / L"held", std::ios::binary | std::ios::app) << "held\n";
    std::error_code ignored;
    for (int i = 0; i < 6000 && !fs::exists(record_folder / L"release", ignored); ++i) Sleep(20);
  }
  give_launcher_event(L"VELMO_STANDIN_EVENT", record_folder);
  if (behaviour != L"leaves-marker") {
    std::error_code ignored;
    fs::remove(marker, ignored);
  }
  give_launcher_event(L"VELMO_STANDIN_EVENT_AFTER", record_folder);
  if (!record.empty()) std::ofstream(record_folder / L"finished", std::ios::binary) << "finished\n";
  return behaviour == L"completes-with-error" ? 5 : 0;
}
