// Running commands: the shell line runs in the folder given, arguments of a program reach it
// as they are, and a stop signal to the launcher reaches the command and waits for its end.
#include "platform/command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"

namespace velmo::platform {
namespace {
namespace fs = std::filesystem;
using velmo::testing::read_file;
using velmo::testing::TempDir;
using velmo::testing::write_file;

// As when the launcher is started from a terminal: a background job (as the tests may run)
// ignores interrupt and quit, and a signal ignored at start is never taken over nor passed on.
// Set before the first command, which takes the stop signals for the whole process.
const bool kStopSignalsAsFromATerminal = [] {
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  return true;
}();

TEST(RunShellCommand, RunsInTheFolderAndGivesTheExitStatus) {
  TempDir dir;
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
}

// The command has a process group of its own, so that the terminal's interrupt key reaches it
// and not the launcher that waits for it.
TEST(RunShellCommand, CommandRunsInAProcessGroupOfItsOwn) {
  TempDir dir;
  EXPECT_EQ(run_shell_command("echo $$ > pid; ps -o pgid= -p $$ > group", dir.path()), 0);
  const long pid = std::stol(read_file(dir.path() / "pid"));
  EXPECT_EQ(std::stol(read_file(dir.path() / "group")), pid);
  EXPECT_NE(pid, static_cast<long>(getpgrp()));
}

// A stop signal that reaches the launcher while it waits is passed on to the command's whole
// group; the launcher waits until every process of it has ended, a straggler that ignores the
// signal included, and then ends by that signal itself.
TEST(RunShellCommand, StopSignalIsPassedOnAndTheWholeGroupAwaited) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    const std::string name = sig == SIGTERM ? "TERM" : sig == SIGHUP ? "HUP" : "INT";
    const std::string script =
        "trap '' " + name + "\n"
        "sh -c 'sleep 1; echo late > straggler' &\n"
        "trap 'echo " + name + " > got; exit 0' " + name + "\n"
        "kill -" + name + " $PPID\n"
        "while :; do sleep 0.05; done\n";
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
}

// The shell looks in the current folder only for a name with a folder part.
TEST(ProgramHere, IsTheProgramOfTheFolderTheCommandRunsIn) {
  TempDir dir;
  write_file(dir.path() / "VelmoAtu.exe", "#!/bin/sh\nexit 7\n");
  fs::permissions(dir.path() / "VelmoAtu.exe", fs::perms::owner_all);
  EXPECT_EQ(program_here("VelmoAtu.exe"), "./VelmoAtu.exe");
  EXPECT_EQ(run_shell_command(program_here("VelmoAtu.exe") + " \"X\"", dir.path()), 7);
}

TEST(RunProgram, PassesArgumentsLiterallyWithoutAShell) {
  TempDir dir;
  const fs::path script = dir.path() / "show-args";
  const fs::path out = dir.path() / "args.txt";
  write_file(script, "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > '" + out.string() + "'\nexit 5\n");
  fs::permissions(script, fs::perms::owner_all);

  const std::vector<std::string> args = {"/mnt/velmo/F",
                                         "192.168.0.10",
                                         "share name",
                                         "it's \"quoted\"",
                                         "$(touch pwned); `touch pwned`",
                                         ""};
  EXPECT_EQ(run_program(script.string(), args), 5);
  EXPECT_EQ(read_file(out),
            "[/mnt/velmo/F]\n[192.168.0.10]\n[share name]\n[it's \"quoted\"]\n"
            "[$(touch pwned); `touch pwned`]\n[]\n");
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));

  EXPECT_EQ(run_program("true", {}), 0);  // found along PATH
  EXPECT_EQ(run_program("false", {}), 1);
  EXPECT_EQ(run_program((dir.path() / "missing").string(), {}), 127);
  EXPECT_EQ(run_program("", {}), -1);
}

}  // namespace
}  // namespace velmo::platform
