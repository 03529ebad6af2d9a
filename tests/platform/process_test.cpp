// The running program as the system sees it, checked against what the test itself can see.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmo::platform {
namespace {

TEST(Process, ExecutablePathIsThisTestProgram) {
  const std::filesystem::path self = executable_path();
  EXPECT_TRUE(self.is_absolute()) << self;
  EXPECT_EQ(self.filename(), "platform_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(self));
}

TEST(Process, RunningUntilReaped) {
  EXPECT_EQ(current_process_id(), static_cast<long>(getpid()));
  EXPECT_TRUE(process_running(current_process_id()));
  EXPECT_TRUE(process_running(1));  // init, another user's process
  EXPECT_FALSE(process_running(0));
  EXPECT_FALSE(process_running(-1));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(process_running(child));
}

}  // namespace
}  // namespace velmo::platform
