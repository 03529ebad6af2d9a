// The running program as the system sees it, checked against what the test itself can see.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace velmo::platform {
namespace {

TEST(Process, ExecutablePathIsThisTestProgram) {
  const std::filesystem::path self = executable_path();
  EXPECT_TRUE(self.is_absolute()) << self;
#ifdef _WIN32
  EXPECT_EQ(self.filename(), "platform_tests.exe");
#else
  EXPECT_EQ(self.filename(), "platform_tests");
#endif
  EXPECT_TRUE(std::filesystem::is_regular_file(self));
}

TEST(Process, IdIsTheSystemsOwn) { EXPECT_EQ(current_process_id(), static_cast<long>(getpid())); }

}  // namespace
}  // namespace velmo::platform
