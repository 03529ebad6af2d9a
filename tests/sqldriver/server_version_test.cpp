// Telling the MySQL family's servers apart by the version their greeting gives, and which of
// them the driver serves.
#include "data/sqldriver/mariadb/server_version.h"

#include <gtest/gtest.h>

namespace velmo::sqldriver::mariadb {
namespace {

TEST(ServerVersion, TheVersionTextTellsTheServerAndWhetherItIsServed) {
  struct Case {
    std::string text;
    bool mariadb;
    int major, minor, patch;
    bool served;
  };
  // The cases sit on both sides of each limit: MariaDB 10.1 is refused and 10.2 served, MySQL 5.6
  // refused and 5.7 served. A leading "5.5.5-" before a MariaDB version is skipped, so
  // "5.5.5-10.3.39-MariaDB" must give 10.3.39, not 5.5.5.
  const std::vector<Case> cases = {
      {"10.11.6-MariaDB-0+deb12u1", true, 10, 11, 6, true},
      {"5.5.5-10.3.39-MariaDB", true, 10, 3, 39, true},
      {"10.2.44-MariaDB-log", true, 10, 2, 44, true},
      {"10.1.48-MariaDB", true, 10, 1, 48, false},
      {"5.5.5-10.0.38-MariaDB", true, 10, 0, 38, false},
      {"11.4.2-MariaDB", true, 11, 4, 2, true},
      {"8.0.36", false, 8, 0, 36, true},
      {"5.7.44-log", false, 5, 7, 44, true},
      {"5.6.51", false, 5, 6, 51, false},
      {"5.5.62-0ubuntu0.14.04.1", false, 5, 5, 62, false},
      {"9.1.0-commercial", false, 9, 1, 0, true},
      {"", false, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ServerVersion v = server_version(c.text);
    EXPECT_EQ(v.mariadb, c.mariadb);
    EXPECT_EQ(v.major, c.major);
    EXPECT_EQ(v.minor, c.minor);
    EXPECT_EQ(v.patch, c.patch);
    const std::string why = unsupported_reason(v);
    // An empty reason is how unsupported_reason() says that the server is served.
    EXPECT_EQ(why.empty(), c.served) << why;
    if (!c.served) {
      // The reason must quote the greeting's text whole, prefix and suffix included; it is given
      // only v, so server_version() has to keep that text beside the parsed numbers.
      EXPECT_NE(why.find(c.text), std::string::npos) << why;
    }
  }
}

}  // namespace
}  // namespace velmo::sqldriver::mariadb
