// Connections: the connection string, refused connections and what the log says about them,
// passwords that hold the string's separators, and the libraries' default ports.
#include <gtest/gtest.h>

#include "data/sqldriver/connection_string.h"
#include "data/sqldriver/sql_log.h"
#include "driver_fixture.h"

namespace velmo::sqldriver {
namespace {

using velmo::testing::DriverTest;
using velmo::testing::engine_test_name;
using velmo::testing::engines;

// Follows a connection from its text to its number. The parser and the log line are tested alone,
// without a server; the Connections tests then run on each engine, open strings through a Driver
// and read back the log file it wrote. Passwords with ";" and "=" run through all of it, since
// they must reach the server whole and stay out of the log.
TEST(ConnectionString, TakesThePairsApartAndThePasswordWhole) {
  struct Case {
    std::string text;
    std::string host, database, user, password;
  };
  // PWD takes everything to the end of the text, so it has to be the last pair: "PWD=a;b=c;PWD=d"
  // is one password, "a;b=c;PWD=d". Its blanks are kept, names match in either case, and a missing
  // host or password is left empty.
  const std::vector<Case> cases = {
      {"HST=10.0.0.5;DTB=velmo;UID=root;PWD=secret", "10.0.0.5", "velmo", "root", "secret"},
      {"HST=localhost;DTB=velmo;UID=root", "localhost", "velmo", "root", ""},
      {"HST=h;DTB=d;UID=u;PWD=a;b=c;PWD=d", "h", "d", "u", "a;b=c;PWD=d"},
      {"hst=h;dtb=d;uid=u;pwd= x ", "h", "d", "u", " x "},
      {"HST=h;DTB=d;UID=u;PWD=", "h", "d", "u", ""},
      {"DTB=d;UID=u;", "", "d", "u", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string problem;
    const auto params = parse_connection_string(c.text, problem);
    ASSERT_TRUE(params) << problem;
    EXPECT_EQ(params->host, c.host);
    EXPECT_EQ(params->database, c.database);
    EXPECT_EQ(params->user, c.user);
    EXPECT_EQ(params->password, c.password);
  }
}

TEST(ConnectionString, RefusesWhatItCannotRead) {
  // Refused in turn for no DTB, an unknown name and a piece without "=". A missing HST, by
  // contrast, is accepted above.
  for (const std::string text : {"HST=h;UID=u", "HST=h;DTB=d;PORT=5;UID=u", "HST=h;junk;DTB=d"}) {
    std::string problem;
    EXPECT_FALSE(parse_connection_string(text, problem)) << text;
    EXPECT_FALSE(problem.empty());
  }
}

TEST(SqlLogLine, IsOneLineAndNeverHoldsASecret) {
  SqlLog log("unused.log");
  log.add_secret("pa;ss");
  // The first secret is the start of this one. Masking the shorter first would leave
  // "********=word" in the line, so the longer must win whatever the order of adding.
  log.add_secret("pa;ss=word");
  EXPECT_EQ(log.format("add_connection", "", "refused\nfor pa;ss=word and pa;ss"),
            "add_connection: refused for ******** and ********");
  // With a table name the line reads "open m001_dbf:"; an empty name, as above, leaves no gap
  // before the colon.
  EXPECT_EQ(log.format("open", "m001_dbf", "why"), "open m001_dbf: why");
}

class Connections : public DriverTest {
 protected:
  // An empty user means the database's own. The password goes last and unescaped, as the parser
  // expects.
  std::string with_password(const std::string& password, const std::string& user = "") const {
    return "HST=" + db_->host() + ";DTB=" + db_->name() +
           ";UID=" + (user.empty() ? db_->user() : user) + ";PWD=" + password;
  }
};

TEST_P(Connections, ARefusedConnectionIsLoggedWithoutThePassword) {
  Driver d(dir_.path() / "refused.log");
  const std::string wrong = "Wr0ng;pw=zz";
  EXPECT_EQ(d.add_connection(db().type_code(), with_password(wrong)), -1);
  const std::string text = log("refused.log");
  EXPECT_NE(text.find("add_connection"), std::string::npos) << text;
  EXPECT_NE(text.find("host=" + db().host() + " db=" + db().name() + " user=" + db().user()),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(engine().refused_password_text()), std::string::npos) << text;
  EXPECT_EQ(text.find(wrong), std::string::npos) << text;
  // Looks for the piece before the ";" too, in case the password was cut there and logged in part.
  EXPECT_EQ(text.find("Wr0ng"), std::string::npos) << text;
  // One refusal is one line, even if the library's message has several.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);

  // Refused connections give no number; the next good one is the first.
  EXPECT_EQ(d.add_connection(99, db().connection_string()), -1);
  EXPECT_EQ(d.add_connection(db().type_code(), db().connection_string()), 1);
  EXPECT_EQ(d.add_connection(db().type_code(), db().connection_string()), 2);
  // False proves that connection 2 is usable; number 3 was never given out, so the next call
  // throws.
  EXPECT_FALSE(d.table_exists("m001_dbf", 2));
  EXPECT_THROW(d.table_exists("m001_dbf", 3), Error);
}

TEST_P(Connections, APasswordMayHoldSeparators) {
  // Users belong to the whole server, not to one database, so the name borrows the last six
  // characters of the database name. That name must have at least six, or the subtraction wraps.
  const std::string user = "velmo_pw_" + db().name().substr(db().name().size() - 6);
  const std::string password = "a;b=c;PWD=d";
  db().sql(engine().create_user_sql(db().name(), user, password, velmo::testing::UserRights::All));
  Driver d(dir_.path() / "pw.log");
  EXPECT_EQ(d.add_connection(db().type_code(), with_password(password, user)), 1) << log("pw.log");
  // Creating a table shows that the login can work, not merely connect.
  d.create_table("m001_dbf", {{"C001", 'C', 3, 0, 0}});
  EXPECT_TRUE(d.table_exists("m001_dbf"));
  db().sql(engine().drop_user_sql(user, db().user()));
}

TEST_P(Connections, NoPortMeansTheLibraryDefaultFromTheEnvironment) {
  // The servers listen on ports given only through PGPORT / MYSQL_TCP_PORT (and MariaDB's
  // socket through MYSQL_UNIX_PORT, which "localhost" uses): connecting proves they count.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    Driver d(dir_.path() / "port.log");
    EXPECT_EQ(d.add_connection(db().type_code(), "HST=" + host + ";DTB=" + db().name() + ";UID=" +
                                                     db().user() + ";PWD=" + db().password()),
              1)
        << host << ": " << log("port.log");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, Connections, ::testing::ValuesIn(engines()), engine_test_name);

}  // namespace
}  // namespace velmo::sqldriver
