// The run's connection: the connection string, the driver's type code, and a connection
// made or refused by a real server.
#include <gtest/gtest.h>

#include <string>

#include "data_fixture.h"

namespace velmo::data {
namespace {

using sqldriver::FieldDef;
using sqldriver::FieldList;
using velmo::testing::DataTest;
using velmo::testing::Engine;

TEST(ConnectionString, TrimsValuesAndNamesThePasswordOnlyWhenThereIsOne) {
  struct Case {
    const char *host, *database, *user, *password, *expected;
  };
  const Case cases[] = {
      {"192.168.0.10", "velmo", "root", "segredo",
       "HST=192.168.0.10;DTB=velmo;UID=root;PWD=segredo"},
      {"localhost", "velmo", "root", "", "HST=localhost;DTB=velmo;UID=root"},
      {"localhost", "velmo", "root", "     ", "HST=localhost;DTB=velmo;UID=root"},
      {"  10.0.0.1                                                                      ", " base ",
       "  usuario", "  pw  ", "HST=10.0.0.1;DTB=base;UID=usuario;PWD=pw"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connection_string(c.host, c.database, c.user, c.password), c.expected);
  }
}

TEST(DriverTypeCode, OnlyAnUpperCasePSelectsPostgreSQL) {
  EXPECT_EQ(driver_type_code("P"), 4);
  for (const char* type : {"M", "", " ", "p", "X"}) {
    EXPECT_EQ(driver_type_code(type), 3) << '"' << type << '"';
  }
}

using ServerConnectTest = DataTest;  // SetUp connects through add_connection

TEST_P(ServerConnectTest, TheFirstConnectionServesTheRunAndAWrongPasswordIsRefused) {
  EXPECT_GE(run.settings.NCNN, 1);
  EXPECT_FALSE(driver.table_exists("m001_dbf"));

  sqldriver::Driver second(folder.path() / "sql1-second.log");
  velmo::Run other{con, deploy, second};
  EXPECT_LT(add_connection(other, database.type_letter(), database.host(), database.name(),
                           database.user(), database.password() + "-wrong"),
            0);
  const std::string log = velmo::testing::read_file(folder.path() / "sql1-second.log");
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(log.find(database.password()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerConnectTest, ::testing::ValuesIn(velmo::testing::engines()),
                         velmo::testing::engine_test_name);

}  // namespace
}  // namespace velmo::data
