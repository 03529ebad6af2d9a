// How each engine sorts the codes its client library reports into the driver's categories and
// refusals, without a server: the codes live servers give are only some of them.
#include <errmsg.h>
#include <gtest/gtest.h>
#include <mysqld_error.h>

#include <string>
#include <vector>

#include "data/sqldriver/mariadb/error.h"
#include "data/sqldriver/postgres/error.h"

namespace velmo::sqldriver {
namespace {

using Category = Error::Category;

// Each row is checked along two paths: the three free functions, and the Error that make_error()
// builds from the same number. A number whose sorting changes has to change in both, or callers
// holding an Error would see something other than what the functions say.
TEST(ErrorCodes, MariaDbNumbersSortIntoCategoriesRefusalsAndBrokenConnections) {
  struct Case {
    unsigned int number;
    Category category;
    Refusal refusal;
    // Kept apart from the category, because Category::Connection does not settle it:
    // ER_SERVER_SHUTDOWN breaks the connection, while ER_ACCESS_DENIED_ERROR has the same category
    // and does not.
    bool breaks;
  };
  // Configuration is also the refusal of numbers that have nothing to do with connecting, such as
  // ER_DUP_ENTRY, so it says something only when a connection was refused. Close neighbours can
  // differ: CR_SERVER_LOST is Unreachable, CR_SERVER_GONE_ERROR is Configuration.
  const std::vector<Case> cases = {
      {ER_CON_COUNT_ERROR, Category::Other, Refusal::Busy, false},
      {ER_TOO_MANY_USER_CONNECTIONS, Category::Other, Refusal::Busy, false},
      {ER_USER_LIMIT_REACHED, Category::Other, Refusal::Busy, false},
      {ER_SERVER_SHUTDOWN, Category::Connection, Refusal::Busy, true},
      {CR_CONNECTION_ERROR, Category::Connection, Refusal::Unreachable, true},
      {CR_CONN_HOST_ERROR, Category::Connection, Refusal::Unreachable, true},
      {CR_SERVER_LOST, Category::Connection, Refusal::Unreachable, true},
      {CR_SERVER_GONE_ERROR, Category::Connection, Refusal::Configuration, true},
      {CR_SSL_CONNECTION_ERROR, Category::Connection, Refusal::Configuration, true},
      {ER_CONNECTION_KILLED, Category::Connection, Refusal::Configuration, true},
      {ER_ACCESS_DENIED_ERROR, Category::Connection, Refusal::Configuration, false},
      {ER_BAD_DB_ERROR, Category::Connection, Refusal::Configuration, false},
      {CR_UNKNOWN_HOST, Category::Connection, Refusal::Configuration, false},
      {ER_DUP_ENTRY, Category::Constraint, Refusal::Configuration, false},
      {ER_BAD_NULL_ERROR, Category::Constraint, Refusal::Configuration, false},
      {ER_LOCK_WAIT_TIMEOUT, Category::Lock, Refusal::Configuration, false},
      {ER_LOCK_DEADLOCK, Category::Lock, Refusal::Configuration, false},
      {ER_STATEMENT_TIMEOUT, Category::NoAnswer, Refusal::Configuration, false},
      {ER_OPTION_PREVENTS_STATEMENT, Category::ReadOnly, Refusal::Configuration, false},
      {ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION, Category::ReadOnly, Refusal::Configuration, false},
      {ER_NO_SUCH_TABLE, Category::NotFound, Refusal::Configuration, false},
      {ER_BAD_FIELD_ERROR, Category::NotFound, Refusal::Configuration, false},
      {ER_PARSE_ERROR, Category::Other, Refusal::Configuration, false},
  };
  for (const Case& c : cases) {
    // The expectations don't stop the loop, so a failure needs the number beside it to tell which
    // row it came from.
    SCOPED_TRACE(c.number);
    EXPECT_EQ(mariadb::category_of(c.number), c.category);
    EXPECT_EQ(mariadb::refusal_of(c.number), c.refusal);
    EXPECT_EQ(mariadb::breaks_connection(c.number), c.breaks);
    const Error made = mariadb::make_error(c.number, "message", "SELECT 1");
    // The code is kept as decimal text: ER_DUP_ENTRY, 1062, becomes "1062". Both engines can then
    // share one Error type, as SQLSTATEs hold letters.
    EXPECT_EQ(made.code(), std::to_string(c.number));
    EXPECT_EQ(made.category(), c.category);
    EXPECT_EQ(made.refusal(), c.refusal);
    EXPECT_EQ(made.connection_usable(), !c.breaks);
  }
}

// The first two characters of an SQLSTATE, its class, are not enough to sort by. 57P03, 57014 and
// 57P01 share class 57 and yet give Connection with Busy, NoAnswer, and Connection with
// Configuration. 08001 and 08006 likewise part on the refusal.
TEST(ErrorCodes, PostgresSqlstatesSortIntoCategoriesAndRefusals) {
  struct Case {
    std::string sqlstate;
    Category category;
    Refusal refusal;
  };
  const std::vector<Case> cases = {
      {"53300", Category::Connection, Refusal::Busy},  // too many connections
      {"57P03", Category::Connection, Refusal::Busy},  // cannot connect now
      {"08001", Category::Connection, Refusal::Unreachable},
      {"08006", Category::Connection, Refusal::Configuration},  // connection failure
      {"28P01", Category::Connection, Refusal::Configuration},  // wrong password
      {"3D000", Category::NotFound, Refusal::Configuration},    // no such database
      {"57014", Category::NoAnswer, Refusal::Configuration},    // the statement's time limit
      {"57P01", Category::Connection, Refusal::Configuration},  // administrator shutdown
      {"25006", Category::ReadOnly, Refusal::Configuration},
      {"23505", Category::Constraint, Refusal::Configuration},  // unique violation
      {"23502", Category::Constraint, Refusal::Configuration},  // not null violation
      {"55P03", Category::Lock, Refusal::Configuration},
      {"40P01", Category::Lock, Refusal::Configuration},
      {"40001", Category::Lock, Refusal::Configuration},
      {"42P01", Category::NotFound, Refusal::Configuration},
      {"42703", Category::NotFound, Refusal::Configuration},
      {"42883", Category::NotFound, Refusal::Configuration},
      {"42601", Category::Other, Refusal::Configuration},  // syntax error
      {"", Category::Other, Refusal::Configuration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sqlstate);
    EXPECT_EQ(postgres::category_of(c.sqlstate), c.category);
    EXPECT_EQ(postgres::refusal_of(c.sqlstate), c.refusal);
  }
}

// Here the codes go through refused_connection(), used when no connection came about, and
// sort_refusal() reads the reason back from the finished Error without being told the engine.
TEST(ErrorCodes, ARefusedConnectionIsSortedAsItsEngineSortsItsCode) {
  struct Case {
    Error error;
    Refusal expected;
  };
  const std::vector<Case> cases = {
      {postgres::refused_connection("53300", "sorry, too many clients already"), Refusal::Busy},
      // No SQLSTATE came from a server: none answered.
      {postgres::refused_connection("", "no answer from the server within 5 s while connecting"),
       Refusal::Unreachable},
      {postgres::refused_connection("28P01", "password authentication failed"),
       Refusal::Configuration},
      {mariadb::refused_connection(ER_CON_COUNT_ERROR, "Too many connections"), Refusal::Busy},
      {mariadb::refused_connection(CR_OUT_OF_MEMORY, "out of memory while connecting"),
       Refusal::Configuration},
      // A refusal of encryption is a configuration to check, whatever the code says.
      {postgres::refused_connection("", "server does not support SSL, but SSL was required"),
       Refusal::Configuration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.what());
    // This overrides the plain sorting by code: category_of(ER_CON_COUNT_ERROR) is Other in the
    // MariaDB table above, but as a refused connection the same number must come out as
    // Connection.
    EXPECT_EQ(c.error.category(), Category::Connection);
    // Holds also for numbers that breaks_connection() denies, such as ER_CON_COUNT_ERROR: nothing
    // was opened, so there is nothing to go on using.
    EXPECT_FALSE(c.error.connection_usable());
    // Two PostgreSQL rows pass the same missing SQLSTATE and expect different answers, Unreachable
    // for the time limit and Configuration for SSL, so the message text has to take part in the
    // decision.
    EXPECT_EQ(sort_refusal(c.error), c.expected);
  }
  // A refusal without a server's SQLSTATE still gets a code, the one the table above sorts as
  // Connection and Unreachable.
  EXPECT_EQ(postgres::refused_connection("", "x").code(), "08001");
}

// A caller catches RecoverableError to get past a failure; what leaves nothing more to do on
// the connection or in the database must pass it, whole. A read-only database leaves the
// connection to the reads.
TEST(ErrorCodes, AFailureIsThrownAsFatalOnlyWhenNothingMoreCanBeDone) {
  struct Case {
    Error error;
    // In these rows a connection that is gone is fatal too, but not the reverse:
    // ER_OPTION_PREVENTS_STATEMENT is fatal with the connection still there.
    bool gone, fatal;
  };
  // The two errors built by hand both end in true, yet the NoAnswer one counts as gone and the
  // NotFound one does not. connection_gone() therefore cannot follow that last argument alone.
  const std::vector<Case> cases = {
      {mariadb::make_error(ER_DUP_ENTRY, "Duplicate entry", "INSERT"), false, false},
      {mariadb::make_error(ER_LOCK_WAIT_TIMEOUT, "Lock wait timeout", "UPDATE"), false, false},
      {mariadb::make_error(ER_NO_SUCH_TABLE, "Table doesn't exist", "SELECT"), false, false},
      {mariadb::make_error(ER_OPTION_PREVENTS_STATEMENT, "read-only", "INSERT"), false, true},
      {mariadb::make_error(CR_SERVER_LOST, "Lost connection", "SELECT"), true, true},
      {Error("MariaDB", "2013", Category::NoAnswer, "SELECT", "no answer", true), true, true},
      {Error("driver", "", Category::NotFound, "", "no table is current", true), false, false},
      {postgres::refused_connection("28P01", "password authentication failed"), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.what());
    EXPECT_EQ(c.error.connection_gone(), c.gone);
    EXPECT_EQ(c.error.is_fatal(), c.fatal);
    // raise() picks the thrown type from the error itself. Each handler first checks that its type
    // fits the row, then that the details survived the change of type.
    try {
      c.error.raise();
    } catch (const RecoverableError& thrown) {
      // A fatal row landing here would mean that callers who catch RecoverableError swallow it and
      // carry on.
      EXPECT_FALSE(c.fatal);
      EXPECT_EQ(thrown.code(), c.error.code());
      EXPECT_EQ(thrown.category(), c.error.category());
      EXPECT_STREQ(thrown.what(), c.error.what());
    } catch (const FatalError& thrown) {
      EXPECT_TRUE(c.fatal);
      EXPECT_EQ(thrown.code(), c.error.code());
      EXPECT_EQ(thrown.category(), c.error.category());
      // A handler of FatalError can't assume a dead connection and has to ask: the read-only row
      // arrives with true here, the CR_SERVER_LOST row with false.
      EXPECT_EQ(thrown.connection_usable(), c.error.connection_usable());
      EXPECT_STREQ(thrown.what(), c.error.what());
    }
  }
}

}  // namespace
}  // namespace velmo::sqldriver
