// TLS with the real program on both engines: a whole package run with verify, the refusals
// that end at what a configuration that does not connect shows (with the reason in sql1.log,
// never the password), and a verify deployment without its CA file stopping the start.
#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e/e2e_support.h"

namespace velmo::testing {
namespace {

using testing::Engine;

class TlsEndToEnd : public ::testing::TestWithParam<Engine> {
 protected:
  testing::TestDatabase db{GetParam()};
  ProductFolder folder{db};
  testing::TempDir settings, record;

  void SetUp() override {
    VELMO_REQUIRE_DATABASE(db);
    if (!std::getenv("VELMO_TEST_TLS_DIR")) FAIL() << "scripts/dbservers made no certificates";
  }

  RunOutcome launch(const fs::path& conf, const std::vector<std::string>& args,
                    const std::string& input = {},
                    std::map<std::string, std::string> environment = {}) const {
    environment.emplace("VELMOATUALIZA_CONF", conf.string());
    return run_program(launcher_binary(), args, folder.path(), input, environment);
  }
};

TEST_P(TlsEndToEnd, AWholePackageRunWithVerify) {
  std::string message;
  ASSERT_TRUE(folder.install(&message)) << message;
  folder.write(
      "ve180503.windows",
      version_package(
          "ve180503.zip",
          {{"VelmoAtu.exe", stand_in_update_executable(UpdateBehaviour::Completes, record.path())},
           {"ver180503.vel", "update data of 180503\n"}},
          package_password_for("180503")));
  const RunOutcome outcome =
      launch(tls_deployment_settings(settings.path(), kVerify), {"ve180503.windows"});
  EXPECT_EQ(outcome.status, 0) << outcome.transcript();
  EXPECT_TRUE(outcome.showed(kSuccess)) << outcome.transcript();
  EXPECT_FALSE(folder.has("sql1.log")) << testing::read_file(folder / "sql1.log");
}

TEST_P(TlsEndToEnd, RefusalsShowWhatAConfigurationThatDoesNotConnectShows) {
  struct Case {
    const char* what;
    std::string ca_name, host;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"another CA", "other-ca.crt", db.host(), "the server's certificate is not trusted"},
      {"a host the certificate does not name", "ca.crt", "127.0.0.2",
       "does not name the host \"127.0.0.2\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stored = velmo_ini_for(db, c.host, db.user(), db.password());
    folder.write("velmo.ini", stored);
    fs::remove(folder / "sql1.log");
    // The notice takes the first Esc, the repair form the second, and S ends at "Finalizar".
    const RunOutcome outcome =
        launch(tls_deployment_settings(settings.path(), kVerify, c.ca_name), {}, "\x1b\x1bS");
    EXPECT_EQ(outcome.status, 0) << outcome.transcript();
    EXPECT_TRUE(outcome.showed(kRefused)) << outcome.transcript();
    EXPECT_TRUE(outcome.showed("Finalizar ? (S/N)")) << outcome.transcript();
    const std::string log = testing::read_file(folder / "sql1.log");
    EXPECT_NE(log.find(c.words), std::string::npos) << log;
    EXPECT_EQ(log.find(db.password()), std::string::npos) << log;
    EXPECT_EQ(testing::read_file(folder / "velmo.ini"), stored);
  }
}

// A CA file that is missing, or whose PEM lines are damaged, stops the start before anything is
// written, instead of failing every connection and sending the station to the form.
TEST_P(TlsEndToEnd, VerifyWithoutAReadableCaFileStopsTheStart) {
  folder.write_velmo_ini();
  std::string damaged = testing::read_file(fs::path(std::getenv("VELMO_TEST_TLS_DIR")) / "ca.crt");
  damaged.replace(damaged.find('\n', damaged.find("-----BEGIN")) + 1, 8, "garbage!");
  testing::write_file(settings.path() / "damaged.crt", damaged);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing/ca.crt", " nao e um arquivo legivel"},
      {"damaged.crt", " tem um certificado que nao se le (linhas PEM danificadas)"},
  };
  for (const auto& [name, words] : cases) {
    SCOPED_TRACE(name);
    const fs::path conf = tls_deployment_settings(
        settings.path(), "database_tls=verify\ndatabase_ca_file=" + name + "\n");
    const RunOutcome outcome = launch(conf, {"ve180503.windows"});
    EXPECT_EQ(outcome.status, 1) << outcome.transcript();
    EXPECT_NE(outcome.errors.find(conf.string() + ": database_ca_file: " +
                                  (settings.path() / name).string() + words),
              std::string::npos)
        << outcome.errors;
    EXPECT_FALSE(folder.has("sql1.log"));
  }
}

// A server whose certificate has expired, or was made for clients only, is named as such in
// sql1.log on both engines.
TEST(TlsCertificateFaults, AnExpiredOrClientOnlyCertificateIsNamedInTheLog) {
  expect_certificate_faults_named([](const ProductFolder& folder, const fs::path& conf) {
    return run_program(launcher_binary(), {}, folder.path(), "\x1b\x1bS",
                       {{"VELMOATUALIZA_CONF", conf.string()}});
  });
}

class TlsWithoutTlsServer : public ::testing::TestWithParam<Engine> {
 protected:
  PlainServer server{GetParam()};
  testing::TestDatabase db{GetParam()};
  ProductFolder folder{db};
  testing::TempDir settings;

  void SetUp() override {
    if (!server.available()) FAIL() << "scripts/dbservers started no server without TLS";
    VELMO_REQUIRE_DATABASE(db);
    std::string message;
    ASSERT_TRUE(folder.install(&message)) << message;
  }
};

// Prefer connects as before; require and verify refuse, before any table is touched.
TEST_P(TlsWithoutTlsServer, PreferConnectsRequireAndVerifyRefuse) {
  struct Case {
    std::string lines;
    bool connects;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"database_tls=prefer\n", true},
      {"database_tls=require\n", false},
      {kVerify, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    fs::remove(folder / "sql1.log");
    const RunOutcome outcome = run_program(
        launcher_binary(), {}, folder.path(), "\x1b\x1bS",
        {{"VELMOATUALIZA_CONF", tls_deployment_settings(settings.path(), c.lines).string()}});
    EXPECT_TRUE(outcome.showed("Conectando com o Banco de Dados ...")) << outcome.transcript();
    EXPECT_EQ(outcome.showed(kRefused), !c.connects) << outcome.transcript();
    const std::string log = folder.sql_log();
    EXPECT_EQ(log.find("the server offers no encryption") != std::string::npos, !c.connects) << log;
    EXPECT_EQ(log.find(db.password()), std::string::npos) << log;
  }
}

// What a proxy on the network that declines TLS gets from the launcher.
LaunchAgainst launch_in(const ProductFolder& folder) {
  return [&folder](const fs::path& conf, const std::string& port_variable, int port) {
    return run_program(
        launcher_binary(), {}, folder.path(), "\x1b\x1bS",
        {{"VELMOATUALIZA_CONF", conf.string()}, {port_variable, std::to_string(port)}});
  };
}

class TlsDeclinedByAProxy : public ::testing::TestWithParam<Engine> {};

TEST_P(TlsDeclinedByAProxy, RequireAndVerifySendNothingAfterTheServerDeclines) {
  testing::TestDatabase db(GetParam());
  VELMO_REQUIRE_DATABASE(db);
  ProductFolder folder(db);
  testing::TempDir settings;
  expect_nothing_after_tls_declined(db, folder, settings.path(), launch_in(folder));
}

TEST(TlsDeclinedByAProxyOnMariaDB, AnAskForTheClearTextPasswordGetsNothing) {
  testing::TestDatabase db(Engine::MariaDB);
  VELMO_REQUIRE_DATABASE(db);
  ProductFolder folder(db);
  testing::TempDir settings;
  expect_no_clear_text_password(db, folder, settings.path(), launch_in(folder));
}

INSTANTIATE_TEST_SUITE_P(Engines, TlsDeclinedByAProxy, ::testing::ValuesIn(testing::engines()),
                         testing::engine_test_name);

INSTANTIATE_TEST_SUITE_P(Engines, TlsWithoutTlsServer, ::testing::ValuesIn(testing::engines()),
                         testing::engine_test_name);

INSTANTIATE_TEST_SUITE_P(Engines, TlsEndToEnd, ::testing::ValuesIn(testing::engines()),
                         testing::engine_test_name);

}  // namespace
}  // namespace velmo::testing
