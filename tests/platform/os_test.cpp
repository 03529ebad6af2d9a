// The operating-system questions: the answers this system gives, checked against what the
// test itself can see.
#include "platform/os.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace velmo::platform {
namespace {

TEST(Os, ExecutablePathIsThisTestProgram) {
  const std::filesystem::path self = executable_path();
  EXPECT_TRUE(self.is_absolute()) << self;
  EXPECT_EQ(self.filename(), "platform_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(self));
}

// The zone is read again on each call, so a changed TZ counts at once.
TEST(Os, LocalTimeFollowsTheTimeZoneOfTheEnvironment) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  const std::time_t when = 1700000000;  // 2023-11-14 22:13:20 UTC
  setenv("TZ", "UTC0", 1);
  const auto utc = local_time(when);
  setenv("TZ", "BRT3", 1);
  const auto brasilia = local_time(when);
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  ASSERT_TRUE(utc && brasilia);
  EXPECT_EQ(utc->tm_year + 1900, 2023);
  EXPECT_EQ(utc->tm_mon + 1, 11);
  EXPECT_EQ(utc->tm_mday, 14);
  EXPECT_EQ(utc->tm_hour, 22);
  EXPECT_EQ(utc->tm_min, 13);
  EXPECT_EQ(utc->tm_sec, 20);
  EXPECT_EQ(brasilia->tm_mday, 14);
  EXPECT_EQ(brasilia->tm_hour, 19);
}

TEST(Os, ProgramHereIsFoundByTheShellInTheCurrentFolder) {
  EXPECT_EQ(program_here("VelmoAtu.exe"), "./VelmoAtu.exe");
}

TEST(Os, ProcessAliveUntilReaped) {
  EXPECT_EQ(process_id(), static_cast<long>(getpid()));
  EXPECT_TRUE(process_alive(process_id()));
  EXPECT_TRUE(process_alive(1));  // init, another user's process
  EXPECT_FALSE(process_alive(0));
  EXPECT_FALSE(process_alive(-1));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(process_alive(child));
}

}  // namespace
}  // namespace velmo::platform
