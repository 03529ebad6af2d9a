// A run on a fresh test database that holds the product's base tables, with the example
// deployment settings and the run's keys, and the stations that tests set beside it: another
// driver on the same database, or a station whose database user may only read and write
// records, so that any structure change it tried would fail and show.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/console.h"
#include "data/base_tables.h"
#include "data/data_fixture.h"
#include "data/sqldriver/driver.h"
#include "run/deployment.h"
#include "run/scrambling.h"
#include "run/settings.h"
#include "support/example_deployment.h"

namespace velmo::testing {

// A second launcher on the same database: console, keys, clock and driver of its own.
struct Station : TestRun {
  Station(const DeploymentSettings& deployment, const std::filesystem::path& log)
      : TestRun(log, deployment) {
    use_sql_tables(run.settings);
  }
};

class UpkeepTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    run.settings.V_ESTACAO_OU_SERVIDOR = "S";
  }

  void TearDown() override {
    if (!restricted_.empty()) drop_restricted_user();
  }

  void create_base_tables() { ASSERT_NO_THROW(data::create_base_tables(driver)); }

  // The structure of `table` as a fresh open sees it.
  sqldriver::FieldList structure_of(const std::string& table) {
    auto other = other_station();
    if (!other->open(table, "LOOK", sqldriver::OpenMode::Shared)) return {};
    return other->structure();
  }

  // A field of the first record of `table`, as another station reads it.
  std::string first_record(const std::string& table, const std::string& field) {
    auto other = other_station();
    if (!other->open(table, "LOOK", sqldriver::OpenMode::Shared) || other->eof()) return "<none>";
    return other->get(field);
  }

  // A station whose database user may read the tables and, unless `read_only`, write records,
  // but never create or change a table.
  std::unique_ptr<Station> restricted_station(bool read_only, const std::filesystem::path& log) {
    restricted_ = "r_" + database.name();
    const std::string password = "Restricted-pw1";
    database.sql(engine().create_user_sql(database.name(), restricted_, password,
                                          read_only ? UserRights::ReadOnly : UserRights::Records));
    auto station = std::make_unique<Station>(deploy, log);
    const std::string connection = "HST=" + database.host() + ";DTB=" + database.name() +
                                   ";UID=" + restricted_ + ";PWD=" + password;
    station->run.settings.NCNN = station->db.add_connection(database.type_code(), connection);
    EXPECT_GT(station->run.settings.NCNN, 0) << read_file(log);
    return station;
  }

 private:
  void drop_restricted_user() {
    database.sql(engine().drop_user_sql(restricted_, database.user()));
  }

  std::string restricted_;
};

}  // namespace velmo::testing
