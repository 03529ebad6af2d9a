// TLS to the database on both engines, against the throw-away servers' real certificates:
// each mode connects encrypted as the server itself sees it, and each refusal of the server's
// certificate is written to the log in the administrator's words, never with the password.
// Servers without TLS are the end-to-end tests' (a client library reads its port variable
// once per process).
#include <gtest/gtest.h>

#include <cstdlib>

#include "data/sqldriver/driver.h"
#include "driver_fixture.h"

namespace velmo::sqldriver {
namespace {

using velmo::testing::DriverTest;
using velmo::testing::engine_test_name;
using velmo::testing::engines;

std::string tls_file(const std::string& name) {
  const char* dir = std::getenv("VELMO_TEST_TLS_DIR");
  return dir ? std::string(dir) + "/" + name : std::string();
}

class Tls : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (tls_file("ca.crt").empty()) {
      if (std::getenv("VELMO_REQUIRE_DB")) FAIL() << "the servers were started without TLS";
      GTEST_SKIP() << "scripts/dbservers did not start the servers with TLS";
    }
    driver_.reset();
  }

  std::string connection(const std::string& host, const std::string& database) const {
    return "HST=" + host + ";DTB=" + database + ";UID=" + db_->user() + ";PWD=" + db_->password();
  }
};

TEST_P(Tls, EachModeConnectsEncryptedAsTheServerSeesIt) {
  const std::vector<TlsSettings> modes = {
      {TlsMode::Prefer, ""}, {TlsMode::Require, ""}, {TlsMode::Verify, tls_file("ca.crt")}};
  // Every station stays connected, so that the server's count only grows: a session that
  // has just ended may still be counted for a moment.
  std::vector<std::unique_ptr<Driver>> stations;
  for (const TlsSettings& tls : modes) {
    SCOPED_TRACE(static_cast<int>(tls.mode));
    // "localhost" is named by the certificate too; on MariaDB it is the local socket.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
      SCOPED_TRACE(host);
      auto& d = stations.emplace_back(std::make_unique<Driver>(dir_.path() / "sql1.log"));
      d->set_tls(tls);
      ASSERT_EQ(d->add_connection(db().type_code(), connection(host, db().name())), 1) << log();
      EXPECT_EQ(engine().encrypted_driver_sessions(db()), static_cast<int>(stations.size()));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "sql1.log")) << log();
}

TEST_P(Tls, RefusalsAreLoggedInTheAdministratorsWords) {
  struct Case {
    const char* what;
    TlsSettings tls;
    std::string host;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"verify, another CA",
       {TlsMode::Verify, tls_file("other-ca.crt")},
       "127.0.0.1",
       "the server's certificate is not trusted: no CA of database_ca_file (" +
           tls_file("other-ca.crt") + ") signed it"},
      {"verify, a host the certificate does not name",
       {TlsMode::Verify, tls_file("ca.crt")},
       "127.0.0.2",
       "the server's certificate does not name the host \"127.0.0.2\" as velmo.ini gives it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_.path() / "sql1.log");
    Driver d(dir_.path() / "sql1.log");
    d.set_tls(c.tls);
    EXPECT_EQ(d.add_connection(db().type_code(), connection(c.host, db().name())), -1);
    // The same server would refuse again: no wait helps, the configuration must change.
    EXPECT_EQ(d.last_refusal(), Refusal::Configuration);
    const std::string text = log();
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
    EXPECT_EQ(text.find(db().password()), std::string::npos) << text;
    EXPECT_EQ(engine().encrypted_driver_sessions(db()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, Tls, ::testing::ValuesIn(engines()), engine_test_name);

}  // namespace
}  // namespace velmo::sqldriver
