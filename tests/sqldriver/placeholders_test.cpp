// The layer writes "?" for every value; PostgreSQL wants $1, $2, ..., MariaDB gets the values
// written into the text, and nothing inside quoted text or names may be taken for one.
#include <gtest/gtest.h>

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
// written, and the values land where the placeholders outside them are.
class PlaceholdersOnServer : public ::testing::TestWithParam<testing::Engine> {};

TEST_P(PlaceholdersOnServer, QuotedPartsKeepTheirQuestionMarks) {
  testing::TestDatabase db(GetParam());
  VELMO_REQUIRE_DATABASE(db);
  const ConnectParams params{db.host(), db.name(), db.user(), db.password(), {}};
  const bool postgres = GetParam() == testing::Engine::PostgreSQL;
  const auto engine = postgres ? postgres::connect(params) : mariadb::connect(params);
  ASSERT_TRUE(engine);
  const std::string sql = postgres ? R"(SELECT '?' AS "a?b", 'it''s ?', E'\' ?', ?, ?)"
                                   : R"(SELECT '?' AS `a?b`, 'it''s ?', '\' ?', ?, ?)";
  const BatchResult batch =
      engine->execute_batch({{sql, {Param::text("x'?\\"), Param::number(7)}}});
  ASSERT_FALSE(batch.error) << batch.error->what();
  ASSERT_EQ(batch.results.size(), 1u);
  const Result& result = batch.results[0];
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.columns.at(0), "a?b");
  const std::vector<std::optional<std::string>> expected = {"?", "it's ?", "' ?", "x'?\\", "7"};
  EXPECT_EQ(result.rows[0], expected);
}

INSTANTIATE_TEST_SUITE_P(Engines, PlaceholdersOnServer, ::testing::ValuesIn(testing::engines()),
                         testing::engine_test_name);

}  // namespace
}  // namespace velmo::sqldriver
