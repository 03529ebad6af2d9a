// Round trips of a start, counted in a proxy between the real launcher and the server: a
// station far from its server pays one round trip of its link for each, so a change that
// adds one shows here with the count, whatever the machine. A first start upkeeps a
// database that holds only the base tables and records the seven program files; a warm
// start finds everything done.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/delay_proxy.h"
#include "support/engine_context.h"
#include "support/timed_launch.h"

namespace velmo::testing {
namespace {

using testing::Engine;

constexpr const char* kPackageStep = "Espere, iniciando...";

class RoundTrips : public ::testing::TestWithParam<Engine> {
 protected:
  testing::TestDatabase db{GetParam()};

  void SetUp() override { VELMO_REQUIRE_DATABASE(db); }

  // One start through the proxy; the round trips it made.
  std::uint64_t start(const ProductFolder& folder) {
    const std::string variable = testing::engine_context(GetParam()).port_variable();
    testing::DelayProxy proxy(db.host(), std::stoi(std::getenv(variable.c_str())));
    const testing::TimedLaunch run = testing::launch_until_line(
        launcher_binary(), {}, folder.path(),
        {{variable, std::to_string(proxy.port())},
         {"VELMOATUALIZA_CONF", deployment_settings_file().string()}},
        kPackageStep);
    EXPECT_TRUE(run.reached) << run.output;
    EXPECT_EQ(proxy.connections(), 1u) << "one connection per run";
    return proxy.round_trips();
  }
};

TEST_P(RoundTrips, AFirstAndAWarmStartStayWithinTheirRoundTrips) {
  ProductFolder folder(db);
  std::string message;
  ASSERT_TRUE(folder.install(&message)) << message;
  for (const char* name : {"vcolinux", "velmo005", "velmo005.exe", "VelmoWin.EXE", "rorazevi.exe",
                           "velmo001.exe", "velmo003.exe"})
    folder.write(name, std::string(name) + " program\n");

  const std::uint64_t first = start(folder);
  const std::uint64_t warm = start(folder);

  const testing::RoundTripLimits limits = testing::engine_context(GetParam()).start_round_trips();
  EXPECT_LE(first, limits.first) << "round trips of a first start";
  EXPECT_LE(warm, limits.warm) << "round trips of a warm start";
  // The upkeep and the stamps were done by the first start: the warm one has less to do.
  EXPECT_LT(warm, first);
  std::cout << "[ round trips ] first " << first << ", warm " << warm << "\n";
}

INSTANTIATE_TEST_SUITE_P(Engines, RoundTrips, ::testing::ValuesIn(testing::engines()),
                         testing::engine_test_name);

}  // namespace
}  // namespace velmo::testing
