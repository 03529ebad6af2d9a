// The layer writes "?" for every value; PostgreSQL wants $1, $2, ..., MariaDB gets the values
// written into the text, and nothing inside quoted text or names may be taken for one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "data/sqldriver/mariadb/connect.h"
#include "data/sqldriver/postgres/connect.h"
#include "data/sqldriver/postgres/connection.h"
#include "support/test_support.h"

namespace velmo::sqldriver {
namespace {

TEST(PostgresPlaceholders, NumberedOutsideQuotesOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT ?", "SELECT $1"},
      {"UPDATE \"t\" SET \"a\" = ?, \"b\" = ? WHERE \"velmo_recno\" = ?",
       "UPDATE \"t\" SET \"a\" = $1, \"b\" = $2 WHERE \"velmo_recno\" = $3"},
      {"SELECT '?', \"a?b\", ?", "SELECT '?', \"a?b\", $1"},
      {"SELECT 'it''s ?', ?", "SELECT 'it''s ?', $1"},
      {"SELECT E'\\' ?', ?", "SELECT E'\\' ?', $1"},
      {"SELECT ?::int4, x FROM unnest(?::int4[])", "SELECT $1::int4, x FROM unnest($2::int4[])"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(postgres::numbered_placeholders(in), out) << in;
}

// On the servers themselves, each with its own quoting: the quoted parts come back as they were
// written, and the values land where the placeholders outside them are. A MariaDB server whose
// own sql_mode reads quotes and backslashes differently is one of them: values sent before the
// session's mode is set must read the same as after it.
struct Server {
  testing::Engine engine;
  const char* port_variable;  // a server other than the engine's usual one, or none
  const char* name;
};

std::string server_test_name(const ::testing::TestParamInfo<Server>& info) {
  return info.param.name;
}

class PlaceholdersOnServer : public ::testing::TestWithParam<Server> {};

TEST_P(PlaceholdersOnServer, QuotedPartsKeepTheirQuestionMarks) {
  testing::TestDatabase db(GetParam().engine);
  VELMO_REQUIRE_DATABASE(db);
  ConnectParams params{db.host(), db.name(), db.user(), db.password(), "", {}, {}};
  if (const char* variable = GetParam().port_variable) {
    const char* port = std::getenv(variable);
    if (port == nullptr) {
      if (std::getenv("VELMO_REQUIRE_DB")) FAIL() << variable << " is not set";
      GTEST_SKIP() << variable << " is not set (scripts/dbservers start)";
    }
    // The test database lives on the usual server; this one is reached without a database.
    params.port = port;
    params.database.clear();
  }
  const bool postgres = GetParam().engine == testing::Engine::PostgreSQL;
  const auto engine = postgres ? postgres::connect(params) : mariadb::connect(params);
  ASSERT_TRUE(engine);
  const std::string sql = postgres ? R"(SELECT '?' AS "a?b", 'it''s ?', E'\' ?', ?, ?, ?, ?)"
                                   : R"(SELECT '?' AS `a?b`, 'it''s ?', '\' ?', ?, ?, ?, ?)";
  const std::string quotes = "it's \\ \"quoted\" \\' \\\"?";
  const bool other_server = GetParam().port_variable != nullptr;
  std::vector<Statement> statements = {
      {sql, {Param::text("x'?\\"), Param::number(7), Param::text(quotes), Param::bytes(quotes)}}};
  if (other_server) statements.push_back({"SELECT @@GLOBAL.sql_mode", {}});
  const BatchResult batch = engine->execute_batch(statements);
  ASSERT_FALSE(batch.error) << batch.error->what();
  ASSERT_EQ(batch.results.size(), statements.size());
  const Result& result = batch.results[0];
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.columns.at(0), "a?b");
  const std::vector<std::optional<std::string>> expected = {"?", "it's ?", "' ?", "x'?\\",
                                                            "7", quotes,   quotes};
  EXPECT_EQ(result.rows[0], expected);
  if (other_server) {
    // It is the server it should be.
    const std::string modes = batch.results[1].rows.at(0).at(0).value_or("");
    EXPECT_NE(modes.find("NO_BACKSLASH_ESCAPES"), std::string::npos) << modes;
    EXPECT_NE(modes.find("ANSI_QUOTES"), std::string::npos) << modes;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Engines, PlaceholdersOnServer,
    ::testing::Values(Server{testing::Engine::PostgreSQL, nullptr, "PostgreSQL"},
                      Server{testing::Engine::MariaDB, nullptr, "MariaDB"},
                      Server{testing::Engine::MariaDB, "VELMO_TEST_MY_MODES_PORT",
                             "MariaDBWithNoBackslashEscapesAndAnsiQuotes"}),
    server_test_name);

}  // namespace
}  // namespace velmo::sqldriver
