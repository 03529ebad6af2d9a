// The layer writes "?" for every value; PostgreSQL wants $1, $2, ... and nothing inside quoted
// text or identifiers may be taken for one.
#include <gtest/gtest.h>

#include "data/sqldriver/postgres/connection.h"

namespace velmo::sqldriver::postgres {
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
  for (const auto& [in, out] : cases) EXPECT_EQ(numbered_placeholders(in), out) << in;
}

}  // namespace
}  // namespace velmo::sqldriver::postgres
