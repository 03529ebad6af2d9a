// Running commands: the shell line runs in the folder given, arguments of a program reach it
// as they are, and a stop signal to the launcher reaches the command and waits for its end.
#include "platform/command.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/test_support.h"

namespace velmo::platform {
namespace {
namespace fs = std::filesystem;
using velmo::testing::read_file;
using velmo::testing::set_environment;
using velmo::testing::TempDir;
using velmo::testing::write_file;

#ifdef _WIN32
// The stand-in for the update executable, built beside these tests: it ends with 5 and tells its
// current folder and then its arguments, a line each, in `record`/args.
fs::path standin_copy(const fs::path& folder, const std::string& name, const fs::path& record) {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  const fs::path copy = folder / name;
  fs::copy_file(fs::path(self).parent_path() / "VelmoAtu.exe", copy);
  fs::create_directories(record);
  set_environment("VELMO_STANDIN_RECORD", record.string());
  set_environment("VELMO_STANDIN_BEHAVIOUR", "completes-with-error");
  return copy;
}

// The arguments the stand-in told, without the folder before them.
std::string standin_arguments(const fs::path& record) {
  const std::string told = read_file(record / "args");
  const auto first_line_end = told.find('\n');
  return first_line_end == std::string::npos ? "" : told.substr(first_line_end + 1);
}

struct StandinEnvironmentCleared {
  ~StandinEnvironmentCleared() {
    set_environment("VELMO_STANDIN_RECORD", std::nullopt);
    set_environment("VELMO_STANDIN_BEHAVIOUR", std::nullopt);
  }
};
#else
// As when the launcher is started from a terminal: a background job (as the tests may run)
// ignores interrupt and quit, and a signal ignored at start is never taken over nor passed on.
// Set before the first command, which takes the stop signals for the whole process.
const bool kStopSignalsAsFromATerminal = [] {
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  return true;
}();
#endif

TEST(RunShellCommand, RunsInTheFolderAndGivesTheExitStatus) {
  TempDir dir;
#ifdef _WIN32
  // The command interpreter's own commands; the rest is the POSIX shell's.
  const fs::path before = fs::current_path();
  EXPECT_EQ(run_shell_command("cd > where.txt & exit 7", dir.path()), 7);
  std::string where = read_file(dir.path() / "where.txt");
  ASSERT_GE(where.size(), 2u);
  where.resize(where.size() - 2);  // cd's line end
  EXPECT_TRUE(fs::equivalent(where, dir.path())) << where;
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_EQ(run_shell_command("exit 0", dir.path()), 0);
  EXPECT_EQ(run_shell_command("exit 0", dir.path() / "missing"), 127);
#else
  const fs::path before = fs::current_path();
  EXPECT_EQ(run_shell_command("pwd > where.txt; exit 7", dir.path()), 7);
  std::string where = read_file(dir.path() / "where.txt");
  ASSERT_FALSE(where.empty());
  where.pop_back();  // pwd's newline
  EXPECT_EQ(fs::canonical(where), fs::canonical(dir.path()));
  EXPECT_EQ(fs::current_path(), before);

  EXPECT_EQ(run_shell_command("true", dir.path()), 0);
  EXPECT_EQ(run_shell_command("kill -TERM $$", dir.path()), 128 + SIGTERM);
  EXPECT_EQ(run_shell_command("true", dir.path() / "missing"), 127);
#endif
}

// The command has a process group of its own, so that the terminal's interrupt key reaches it
// and not the launcher that waits for it.
TEST(RunShellCommand, CommandRunsInAProcessGroupOfItsOwn) {
#ifdef _WIN32
  GTEST_SKIP() << "process groups are POSIX's";
#else
  TempDir dir;
  EXPECT_EQ(run_shell_command("echo $$ > pid; ps -o pgid= -p $$ > group", dir.path()), 0);
  const long pid = std::stol(read_file(dir.path() / "pid"));
  EXPECT_EQ(std::stol(read_file(dir.path() / "group")), pid);
  EXPECT_NE(pid, static_cast<long>(getpgrp()));
#endif
}

// A stop signal that reaches the launcher while it waits is passed on to the command's whole
// group; the launcher waits until every process of it has ended, a straggler that ignores the
// signal included, and then ends by that signal itself.
TEST(RunShellCommand, StopSignalIsPassedOnAndTheWholeGroupAwaited) {
#ifdef _WIN32
  GTEST_SKIP() << "signals and process groups are POSIX's";
#else
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    const std::string name = sig == SIGTERM ? "TERM" : sig == SIGHUP ? "HUP" : "INT";
    // A line of the script a line here.
    // clang-format off
    const std::string script =
        "trap '' " + name + "\n"
        "sh -c 'sleep 1; echo late > straggler' &\n"
        "trap 'echo " + name + " > got; exit 0' " + name + "\n"
        "kill -" + name + " $PPID\n"
        "while :; do sleep 0.05; done\n";
    // clang-format on
    const pid_t launcher = fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
      run_shell_command(script, dir.path());
      _exit(0);  // not reached: the launcher ends by the signal once the group has gone
    }
    int status = 0;
    ASSERT_EQ(waitpid(launcher, &status, 0), launcher);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(read_file(dir.path() / "got"), name + "\n");
    EXPECT_EQ(read_file(dir.path() / "straggler"), "late\n");
  }
#endif
}

// The POSIX shell looks in the current folder only for a name with a folder part; the Windows
// command interpreter looks there first, for the name without its extension.
TEST(ProgramHere, IsTheProgramOfTheFolderTheCommandRunsIn) {
  TempDir dir;
#ifdef _WIN32
  StandinEnvironmentCleared cleared;
  standin_copy(dir.path(), "VelmoAtu.exe", dir.path() / "record");
  EXPECT_EQ(program_here("VelmoAtu.exe"), "VelmoAtu");
  EXPECT_EQ(program_here("velmoatu.EXE"), "velmoatu");
  EXPECT_EQ(run_shell_command(program_here("VelmoAtu.exe") + " \"X\"", dir.path()), 5);
  EXPECT_EQ(standin_arguments(dir.path() / "record"), "X\n");
#else
  write_file(dir.path() / "VelmoAtu.exe", "#!/bin/sh\nexit 7\n");
  fs::permissions(dir.path() / "VelmoAtu.exe", fs::perms::owner_all);
  EXPECT_EQ(program_here("VelmoAtu.exe"), "./VelmoAtu.exe");
  EXPECT_EQ(run_shell_command(program_here("VelmoAtu.exe") + " \"X\"", dir.path()), 7);
#endif
}

TEST(RunProgram, PassesArgumentsLiterallyWithoutAShell) {
  TempDir dir;
  const std::vector<std::string> args = {"/mnt/velmo/F",
                                         "192.168.0.10",
                                         "share name",
                                         "it's \"quoted\"",
                                         "$(touch pwned); `touch pwned`",
                                         "C:\\pasta com espaco\\",
                                         "a\\\"b & echo %PATH%",
                                         ""};
#ifdef _WIN32
  // The Windows command line is one string the program splits again: quotes and the
  // backslashes before them must come back as they went.
  StandinEnvironmentCleared cleared;
  const fs::path record = dir.path() / "record";
  const fs::path program = standin_copy(dir.path(), "show args.exe", record);
  EXPECT_EQ(run_program(program.string(), args), 5);
  EXPECT_EQ(standin_arguments(record),
            "/mnt/velmo/F\n192.168.0.10\nshare name\nit's \"quoted\"\n"
            "$(touch pwned); `touch pwned`\nC:\\pasta com espaco\\\na\\\"b & echo %PATH%\n\n");
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));

  EXPECT_EQ(run_program("cmd", {"/c", "exit 3"}), 3);  // found along PATH
  EXPECT_EQ(run_program((dir.path() / "missing.exe").string(), {}), 127);
  EXPECT_EQ(run_program("", {}), -1);
#else
  const fs::path script = dir.path() / "show-args";
  const fs::path out = dir.path() / "args.txt";
  write_file(script, "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > '" + out.string() + "'\nexit 5\n");
  fs::permissions(script, fs::perms::owner_all);

  EXPECT_EQ(run_program(script.string(), args), 5);
  EXPECT_EQ(read_file(out),
            "[/mnt/velmo/F]\n[192.168.0.10]\n[share name]\n[it's \"quoted\"]\n"
            "[$(touch pwned); `touch pwned`]\n[C:\\pasta com espaco\\]\n"
            "[a\\\"b & echo %PATH%]\n[]\n");
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));

  EXPECT_EQ(run_program("true", {}), 0);  // found along PATH
  EXPECT_EQ(run_program("false", {}), 1);
  EXPECT_EQ(run_program((dir.path() / "missing").string(), {}), 127);
  EXPECT_EQ(run_program("", {}), -1);
#endif
}

}  // namespace
}  // namespace velmo::platform
