// Throw-away database servers of a test's own, started by scripts/dbservers in a folder of the
// test's, which the test may freeze or give other certificates: the shared servers serve every
// other test at the same time.
#pragma once

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace velmo::testing {

class OwnServers {
 public:
  // Both engines' servers, or only `only`'s; the MariaDB server started with `mariadb_options`
  // besides its usual ones.
  explicit OwnServers(std::optional<Engine> only = std::nullopt,
                      const std::string& mariadb_options = "");
  ~OwnServers();
  OwnServers(const OwnServers&) = delete;
  OwnServers& operator=(const OwnServers&) = delete;

  bool started() const;
  // The servers' folder: the MariaDB server's own files are in my/.
  const std::filesystem::path& folder() const { return dir_.path(); }
  // The variables that point clients at these servers, as scripts/dbservers printed them.
  const std::map<std::string, std::string>& environment() const { return env_; }
  void freeze(Engine engine) { signal_all(engine, SIGSTOP); }
  void thaw(Engine engine) { signal_all(engine, SIGCONT); }
  // Puts the certificate `name` of the servers' folder (expired.crt, client-only.crt) in place
  // of the one each server shows, and has the servers read it again; false when one did not.
  bool show_certificate(const std::string& name) const;

 private:
  void signal_all(Engine engine, int signal);
  std::optional<Engine> only_;
  TempDir dir_;
  std::filesystem::path script_;
  std::map<std::string, std::string> env_;
};

// Points this process, and so the programs it starts, at other servers for a scope.
class Environment {
 public:
  explicit Environment(const std::map<std::string, std::string>& values);
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace velmo::testing

// Call at the top of a test with servers of its own: skips when they did not start, fails
// instead when VELMO_REQUIRE_DB is set (CI).
#define VELMO_REQUIRE_OWN_SERVERS(servers)                                                   \
  do {                                                                                       \
    if (!(servers).started()) {                                                              \
      if (std::getenv("VELMO_REQUIRE_DB")) FAIL() << "the test's own servers did not start"; \
      GTEST_SKIP() << "the test's own servers did not start";                                \
    }                                                                                        \
  } while (false)
