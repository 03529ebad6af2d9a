// Child processes on Windows; see command.h. A command line goes to the command interpreter
// that COMSPEC names, else CMD.EXE found along PATH, as "/c <command line>". The child and
// whatever it starts run in a job object that ends them when the launcher's process ends, so
// the update executable is never left running alone; while it runs the console is the
// child's, and the launcher waits. A stop asked for meanwhile (a console control event) ends
// the whole job, and the launcher waits until every process in it has ended before it goes on.
#include <windows.h>

#include <string>

#include "platform/command.h"
#include "platform/names.h"
#include "platform/stop_signals.h"
#include "platform/text.h"

namespace velmo::platform {
namespace fs = std::filesystem;

namespace {

std::wstring environment_value(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  size = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(size);
  return value;
}

// COMSPEC when it is set, else CMD.EXE in the first folder of PATH that holds it.
std::wstring command_interpreter() {
  std::wstring comspec = environment_value(L"COMSPEC");
  if (!comspec.empty()) return comspec;
  const std::wstring path = environment_value(L"PATH");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring folder = path.substr(start, end - start);
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    if (!folder.empty()) {
      const fs::path candidate = fs::path(folder) / L"CMD.EXE";
      const DWORD attributes = GetFileAttributesW(candidate.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return candidate.native();
      }
    }
    start = end + 1;
  }
  return {};
}

// One argument as the C run-time's command-line parser reads it back (the rules of
// CommandLineToArgvW): quoted when it holds a blank or a quote; n backslashes before a quote,
// and before the closing quote, become 2n, the quote itself is escaped with one more.
std::wstring quoted_argument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
    } else if (c == L'"') {
      // The backslashes themselves are in already.
      quoted.append(backslashes + 1, L'\\');
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    quoted += c;
  }
  quoted.append(backslashes, L'\\');
  quoted += L'"';
  return quoted;
}

std::wstring wide(const std::string& console_text) {
  return path_from_console(console_text).native();
}

// The job every child is started in; made once. Closing the launcher's process closes its
// handle, and the system then ends every process still in the job.
HANDLE child_job() {
  static HANDLE job = [] {
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    if (made == nullptr) return made;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(made);
      return HANDLE(nullptr);
    }
    return made;
  }();
  return job;
}

// After a stop every process of the job must have ended, not only the interpreter: the update
// executable must not delete its marker while the launcher judges it.
void wait_for_job(HANDLE job) {
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[255];
  } ids{};
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr)) {
    return;
  }
  for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(ids.list.ProcessIdList[i]));
    if (process == nullptr) continue;  // gone already
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  }
}

// Starts `program` with the whole `command_line` in `folder` (empty: the current one) and
// waits for its end. 127 when it cannot be started, as on Linux; -1 when a stop was asked for
// before it started.
int spawn(const std::wstring& program, std::wstring command_line, const fs::path& folder) {
  catch_stop_signals();
  StopSignalsDeferred deferred;
  // Asked to stop already: nothing new is started.
  if (stop_signal() != 0) return -1;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Suspended until it is in the job, so that nothing it starts escapes the job.
  const BOOL started = CreateProcessW(
      program.empty() ? nullptr : program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
      CREATE_SUSPENDED, nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  if (!started) return 127;
  HANDLE job = child_job();
  if (job != nullptr && AssignProcessToJobObject(job, process.hProcess)) {
    set_running_command(reinterpret_cast<std::intptr_t>(job));
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  if (job != nullptr && stop_signal() != 0) wait_for_job(job);
  set_running_command(0);
  DWORD status = 0;
  if (!GetExitCodeProcess(process.hProcess, &status)) status = static_cast<DWORD>(-1);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

}  // namespace

int run_shell_command(const std::string& command_line, const fs::path& folder) {
  const std::wstring interpreter = command_interpreter();
  if (interpreter.empty()) return 127;
  // The interpreter's own name stays first, as every program expects its name there.
  std::wstring line = quoted_argument(interpreter) + L" /c " + wide(command_line);
  return spawn(interpreter, std::move(line), folder);
}

int run_program(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty()) return -1;
  std::wstring line = quoted_argument(wide(program));
  for (const auto& arg : args) line += L" " + quoted_argument(wide(arg));
  // Without a folder part CreateProcessW looks along the usual search order itself.
  return spawn(std::wstring(), std::move(line), fs::path());
}

std::string program_here(std::string_view file_name) {
  std::string name(file_name);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && to_upper(name.substr(dot)) == ".EXE") name.resize(dot);
  return name;
}

}  // namespace velmo::platform
