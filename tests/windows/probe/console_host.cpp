// Hosts a program in its own console for the console tests under Wine: prints a line, runs
// the program, gives it a console control event after a delay when asked, then prints the
// program's exit status and stays a while (both lines with the console's output code page),
// so that the test can see what the console shows once the program has given it back.
// Ctrl+C goes through the console to every process on it; Ctrl+Break and the window's closing,
// which Wine's console does not send, go to the program the way the console gives them.
//
//   velmo-console-host [--ctrl-c MS | --ctrl-break MS | --close MS] [--pid-file FILE]
//                      PROGRAM [ARGUMENTS...]
//
// --pid-file keeps the program's process id in FILE, for a second call that gives it an event
// when the test sees it is time:
//
//   velmo-console-host --give EVENT PID     (EVENT as Windows numbers them: 2 the closing)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "windows/control_event.h"

namespace {

// The host stays while the program gets the event; the program decides what it does with it.
BOOL WINAPI keep_host(DWORD) { return TRUE; }

std::wstring quoted(const char* text) {
  std::wstring wide;
  for (const char* c = text; *c != '\0'; ++c)
    wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  return L"\"" + wide + L"\"";
}

}  // namespace

// Gives process `pid` the event; 0 when it was given.
int give(DWORD event, DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
  if (process == nullptr) return 4;
  HANDLE handler = velmo::wine_tools::deliver_control_event(process, event);
  CloseHandle(process);
  if (handler == nullptr) return 5;
  CloseHandle(handler);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--give") {
    return give(std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10));
  }
  int next = 1;
  DWORD event = 0;
  DWORD delay = 0;
  bool send = false;
  const std::string option = argc > next ? argv[next] : "";
  if (argc > next + 1 &&
      (option == "--ctrl-c" || option == "--ctrl-break" || option == "--close")) {
    event = option == "--ctrl-c"       ? CTRL_C_EVENT
            : option == "--ctrl-break" ? CTRL_BREAK_EVENT
                                       : CTRL_CLOSE_EVENT;
    delay = static_cast<DWORD>(std::atoi(argv[next + 1]));
    send = true;
    next += 2;
  }
  const char* pid_file = nullptr;
  if (argc > next + 1 && std::string(argv[next]) == "--pid-file") {
    pid_file = argv[next + 1];
    next += 2;
  }
  if (next >= argc) return 2;
  std::wstring line;
  for (int i = next; i < argc; ++i) line += (line.empty() ? L"" : L" ") + quoted(argv[i]);

  SetConsoleCtrlHandler(keep_host, TRUE);
  std::printf("host: before the program, code page %u\n", GetConsoleOutputCP());
  std::fflush(stdout);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::printf("host: cannot start the program\n");
    return 3;
  }
  CloseHandle(process.hThread);
  if (pid_file != nullptr) std::ofstream(pid_file) << process.dwProcessId << '\n';
  if (send && WaitForSingleObject(process.hProcess, delay) == WAIT_TIMEOUT) {
    if (event == CTRL_C_EVENT) {
      GenerateConsoleCtrlEvent(event, 0);
    } else if (HANDLE handler = velmo::wine_tools::deliver_control_event(process.hProcess, event)) {
      CloseHandle(handler);
    }
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  std::printf("host: status %lu, code page %u\n", static_cast<unsigned long>(status),
              GetConsoleOutputCP());
  std::fflush(stdout);
  Sleep(15000);
  return 0;
}
