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

namespace velmo::upkeep_testing {

using velmo::testing::example_deployment;

// A second launcher on the same database: console, keys, clock and driver of its own.
struct Station {
  console::FakeClock clock;
  console::ScriptedKeys keys{clock};
  console::NullBackend backend;
  console::Console con{backend, keys, clock};
  sqldriver::Driver db;
  Run run;

  Station(const DeploymentSettings& deploy, const std::filesystem::path& log)
      : db(log), run{con, deploy, db} {
    run::SENHAS_PARA_CRIPTOGRAFAR_N_VERSAO(run);
    run.settings.WSEQUE = 1;
    run.settings.WPAR_IMET = 1;
    run.settings.VLINUXBD = true;
    run.settings.VDRIVER_TABELAS = "SQL";
    run.settings.V_RET_DADOS_INDICES_DA_TABELA = "N";
    run.settings.V_USAR_ARQ_IMP_EXP_DE_OUTRA_DATABASE = "N";
  }
};

class UpkeepTest : public data::testing::DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    deploy = example_deployment();
    run::SENHAS_PARA_CRIPTOGRAFAR_N_VERSAO(run);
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
    const std::string rights = read_only ? "SELECT" : "SELECT, INSERT, UPDATE, DELETE";
    if (database.engine() == velmo::testing::Engine::PostgreSQL) {
      database.sql("CREATE ROLE " + restricted_ + " LOGIN PASSWORD '" + password + "';" +
                   "GRANT CONNECT ON DATABASE " + database.name() + " TO " + restricted_ + ";" +
                   "GRANT USAGE ON SCHEMA public TO " + restricted_ + ";" + "GRANT " + rights +
                   " ON ALL TABLES IN SCHEMA public TO " + restricted_ + ";" +
                   "GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO " + restricted_ + ";");
    } else {
      database.sql("CREATE USER '" + restricted_ + "'@'%' IDENTIFIED BY '" + password + "';" +
                   "CREATE USER '" + restricted_ + "'@'localhost' IDENTIFIED BY '" + password +
                   "';" + "GRANT " + rights + " ON " + database.name() + ".* TO '" + restricted_ +
                   "'@'%';" + "GRANT " + rights + " ON " + database.name() + ".* TO '" +
                   restricted_ + "'@'localhost';");
    }
    auto station = std::make_unique<Station>(deploy, log);
    const std::string connection = "HST=" + database.host() + ";DTB=" + database.name() +
                                   ";UID=" + restricted_ + ";PWD=" + password;
    station->run.settings.NCNN = station->db.add_connection(database.type_code(), connection);
    EXPECT_GT(station->run.settings.NCNN, 0) << velmo::testing::read_file(log);
    return station;
  }

 private:
  void drop_restricted_user() {
    if (database.engine() == velmo::testing::Engine::PostgreSQL) {
      database.sql("DROP OWNED BY " + restricted_ + "; DROP ROLE " + restricted_ + ";");
    } else {
      database.sql("DROP USER '" + restricted_ + "'@'%'; DROP USER '" + restricted_ +
                   "'@'localhost';");
    }
  }

  std::string restricted_;
};

}  // namespace velmo::upkeep_testing
