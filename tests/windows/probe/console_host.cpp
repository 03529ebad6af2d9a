// Hosts a program in its own console for the console tests under Wine: prints a line, runs
// the program, sends the console a control event after a delay when asked, then prints the
// program's exit status and stays a while (both lines with the console's output code page), so that the test can see what the console shows
// once the program has given it back.
//
//   velmo-console-host [--ctrl-c MS | --ctrl-break MS] PROGRAM [ARGUMENTS...]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The host stays while the program gets the event; the program decides what it does with it.
BOOL WINAPI keep_host(DWORD) { return TRUE; }

std::wstring quoted(const char* text) {
  std::wstring wide;
  for (const char* c = text; *c != '\0'; ++c) wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  return L"\"" + wide + L"\"";
}

}  // namespace

int main(int argc, char** argv) {
  int next = 1;
  DWORD event = 0;
  DWORD delay = 0;
  bool send = false;
  if (argc > next + 1 && (std::string(argv[next]) == "--ctrl-c" ||
                          std::string(argv[next]) == "--ctrl-break")) {
    event = std::string(argv[next]) == "--ctrl-c" ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
    delay = static_cast<DWORD>(std::atoi(argv[next + 1]));
    send = true;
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
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::printf("host: cannot start the program\n");
    return 3;
  }
  CloseHandle(process.hThread);
  if (send && WaitForSingleObject(process.hProcess, delay) == WAIT_TIMEOUT) {
    GenerateConsoleCtrlEvent(event, 0);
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
