// Local time follows the environment's time zone as it is at each call.
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace velmo::platform {
namespace {

// The zone is read again on each call, so a changed TZ counts at once.
TEST(LocalTime, FollowsTheTimeZoneOfTheEnvironment) {
  const char* old = std::getenv("TZ");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  const std::time_t when = 1700000000;  // 2023-11-14 22:13:20 UTC
  velmo::testing::set_environment("TZ", "UTC0");
  const auto utc = local_time(when);
  velmo::testing::set_environment("TZ", "BRT3");
  const auto brasilia = local_time(when);
  velmo::testing::set_environment("TZ", saved);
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

}  // namespace
}  // namespace velmo::platform
