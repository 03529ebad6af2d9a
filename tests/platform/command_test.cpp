// Running commands: the shell line runs in the folder given, arguments of a program reach it
// as they are, and the launcher survives the interrupt key meant for the child.
#include "platform/command.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "support/test_support.h"

namespace velmo::platform {
namespace {
namespace fs = std::filesystem;
using velmo::testing::read_file;
using velmo::testing::TempDir;
using velmo::testing::write_file;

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

TEST(RunShellCommand, IgnoresInterruptWhileWaitingAndRestoresItAfter) {
  TempDir dir;
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  // The child interrupts its parent, as a Ctrl-C on the terminal would reach both.
  EXPECT_EQ(run_shell_command("kill -INT $PPID; kill -QUIT $PPID; exit 3", dir.path()), 3);
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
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
