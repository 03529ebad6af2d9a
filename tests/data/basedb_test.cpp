// velmo-basedb: makes the tables that the product's other programs create, once, and refuses
// a database that already has any of them.
#include <gtest/gtest.h>

#include <string>

#include "data/base_tables.h"
#include "data/tables.h"
#include "data_fixture.h"

namespace velmo::data {
namespace {

using sqldriver::FieldDef;
using sqldriver::FieldList;
using velmo::testing::DataTest;
using velmo::testing::Engine;

using BaseDbTest = DataTest;

// The connection string joins its parts with semicolons, which a shell would take as the end of
// the command; the single quotes keep it one argument.
std::string basedb_command(const velmo::testing::TestDatabase& database) {
  return std::string(VELMO_BINARY_DIR) + "/velmo-basedb " + database.type_letter() + " '" +
         database.connection_string() + "'";
}

// The program runs as a separate process, and its tables are then read through the test's own
// driver. Exit status 0 means the tables were made, 1 that it refused.
TEST_P(BaseDbTest, CreatesTheBaseTablesOnceAndRefusesASecondTime) {
  ASSERT_EQ(velmo::testing::run_command(basedb_command(database)), 0);
  for (const char* table : {"m001_dbf", "m226_dbf", "m3261_dbf", "m326_dbf", "m222_dbf"}) {
    EXPECT_TRUE(driver.table_exists(table)) << table;
  }
  EXPECT_FALSE(driver.table_exists("m701_dbf"));
  EXPECT_FALSE(driver.table_exists("m779_dbf"));
  EXPECT_EQ(driver.list_indexes("m001_dbf"), (std::vector<std::string>{"01", "02", "03"}));

  // What the launcher reads: the built-in user and the first configuration records.
  ASSERT_TRUE(G_CALLEXE_ABRE(run, "US"));
  EXPECT_EQ(driver.get("C001"), "VEL");
  // A character field comes back padded to its full width, so an empty C430 reads as 41 blanks.
  EXPECT_EQ(driver.get("C430"), std::string(41, ' '));
  // Each configuration table must hold exactly one record: the open stands on record 1 and a
  // single skip reaches the end.
  for (const char* alias : {"CG", "CG1", "CG2", "UN"}) {
    SCOPED_TRACE(alias);
    ASSERT_TRUE(G_CALLEXE_ABRE(run, alias));
    EXPECT_EQ(driver.recno(), 1);
    driver.skip();
    EXPECT_TRUE(driver.eof());
  }
  driver.close_all();

  EXPECT_EQ(velmo::testing::run_command(basedb_command(database)), 1);
  ASSERT_TRUE(driver.open("m001_dbf", "US", sqldriver::OpenMode::Shared));
  driver.skip();
  EXPECT_TRUE(driver.eof());  // still the one user
}

// One table out of the set is enough for a refusal. That m001_dbf is still absent afterwards shows
// that the refusal left no half-made set behind.
TEST_P(BaseDbTest, RefusesADatabaseThatHoldsAnyOfTheTables) {
  make_table("m326_dbf", {{"C1202", 'C', 20}});
  EXPECT_EQ(existing_base_tables(driver), std::vector<std::string>{"m326_dbf"});
  EXPECT_EQ(velmo::testing::run_command(basedb_command(database)), 1);
  EXPECT_FALSE(driver.table_exists("m001_dbf"));
}

INSTANTIATE_TEST_SUITE_P(Engines, BaseDbTest, ::testing::ValuesIn(velmo::testing::engines()),
                         velmo::testing::engine_test_name);

}  // namespace
}  // namespace velmo::data
