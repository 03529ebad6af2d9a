// Round trips of a start, counted in a proxy between the real launcher and the server: a
// station far from its server pays one round trip of its link for each, so a change that
// adds one shows here with the count, whatever the machine. A first start upkeeps a
// database that holds only the base tables and records the seven program files; a warm
// start finds everything done. Each start is given no package, so it runs to its end through
// the package step's first check, its record in the history written and completed.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "e2e/e2e_support.h"
#include "support/delay_proxy.h"
#include "support/engine_context.h"

namespace velmo::testing {
namespace {

using testing::Engine;

constexpr const char* kPackageStep = "Espere, iniciando...";
constexpr const char* kNoPackage =
    "Nao passou o arquivo como parametro, -> \"VelmoAtualiza ve180503.windows\"";

class RoundTrips : public ::testing::TestWithParam<Engine> {
 protected:
  testing::TestDatabase db{GetParam()};

  void SetUp() override { VELMO_REQUIRE_DATABASE(db); }

  // One start through the proxy with the deployment settings `conf`; the round trips it made.
  std::uint64_t start(const ProductFolder& folder,
                      const fs::path& conf = deployment_settings_file()) {
    const std::string variable = testing::engine_context(GetParam()).port_variable();
    testing::DelayProxy proxy(db.host(), std::stoi(std::getenv(variable.c_str())));
    const RunOutcome run = run_program(
        launcher_binary(), {}, folder.path(), {},
        {{variable, std::to_string(proxy.port())}, {"VELMOATUALIZA_CONF", conf.string()}});
    EXPECT_TRUE(run.showed(kPackageStep)) << run.transcript() << folder.sql_log();
    EXPECT_TRUE(run.showed(kNoPackage)) << run.transcript() << folder.sql_log();
    EXPECT_EQ(proxy.connections(), 1u) << "one connection per run";
    return proxy.round_trips();
  }

  // A first and a warm start in the clear: on the engine's server without TLS, as every
  // start was before deployments could ask for TLS.
  std::pair<std::uint64_t, std::uint64_t> clear_starts() {
    PlainServer plain(GetParam());
    EXPECT_TRUE(plain.available()) << "scripts/dbservers started no server without TLS";
    testing::TestDatabase clear(GetParam());
    const auto folder = product(clear);
    const std::uint64_t first = start(*folder);
    return {first, start(*folder)};
  }

  // A product folder on `database` ready for a first start.
  static std::unique_ptr<ProductFolder> product(const testing::TestDatabase& database) {
    auto folder = std::make_unique<ProductFolder>(database);
    std::string message;
    EXPECT_TRUE(folder->install(&message)) << message << folder->sql_log();
    for (const char* name : {"vcolinux", "velmo005", "velmo005.exe", "VelmoWin.EXE", "rorazevi.exe",
                             "velmo001.exe", "velmo003.exe"})
      folder->write(name, std::string(name) + " program\n");
    return folder;
  }
};

TEST_P(RoundTrips, AFirstAndAWarmStartStayWithinTheirRoundTrips) {
  const auto [first, warm] = clear_starts();

  const testing::RoundTripLimits limits = testing::engine_context(GetParam()).start_round_trips();
  EXPECT_LE(first, limits.first) << "round trips of a first start";
  EXPECT_LE(warm, limits.warm) << "round trips of a warm start";
  // The upkeep and the stamps were done by the first start: the warm one has less to do.
  EXPECT_LT(warm, first);
  std::cout << "[ round trips ] first " << first << ", warm " << warm << "\n";
}

// Verify's handshake and certificate check add at most three round trips to a first and to a
// warm start over the same starts in the clear.
TEST_P(RoundTrips, VerifyAddsAtMostThreeRoundTrips) {
  const auto [clear_first, clear_warm] = clear_starts();
  testing::TempDir settings;
  const fs::path conf = tls_deployment_settings(settings.path(), kVerify);
  ASSERT_FALSE(conf.empty()) << "scripts/dbservers made no certificates";
  const auto folder = product(db);
  const std::uint64_t first = start(*folder, conf);
  const std::uint64_t warm = start(*folder, conf);

  EXPECT_LE(first, clear_first + 3) << "round trips of a first start with verify";
  EXPECT_LE(warm, clear_warm + 3) << "round trips of a warm start with verify";
  EXPECT_LT(warm, first);
  std::cout << "[ round trips ] clear: first " << clear_first << ", warm " << clear_warm
            << "; verify: first " << first << ", warm " << warm << "\n";
}

INSTANTIATE_TEST_SUITE_P(Engines, RoundTrips, ::testing::ValuesIn(testing::engines()),
                         testing::engine_test_name);

}  // namespace
}  // namespace velmo::testing
