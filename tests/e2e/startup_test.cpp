// The whole start-up, end to end, on both engines: the real launcher on a database that holds
// only the product's base tables, with a real package. A first start brings the version-control
// tables up to date, records the program files and settles the marker; a second start, under a
// database user that may only read, must not need to change anything; four launchers started at
// once, with and without another station holding the configuration record, all get through.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

#include "data/sqldriver/driver.h"
#include "e2e/e2e_support.h"
#include "run/scrambling.h"
#include "support/engine_context.h"
#include "versioning/version_control.h"

namespace velmo::testing {
namespace {

using testing::Engine;

constexpr const char* kRecordInUse =
    "Este registro 1 esta em uso por outro usuario, tente mais tarde. CG";

class StartUpEndToEnd : public ::testing::TestWithParam<Engine> {
 protected:
  testing::TestDatabase db{GetParam()};
  testing::TempDir record;
  testing::TempDir scratch;

  void SetUp() override { VELMO_REQUIRE_DATABASE(db); }

  void TearDown() override {
    if (restricted_.empty()) return;
    db.sql(testing::engine_context(GetParam()).drop_user_sql(restricted_, db.user()));
  }

  // What the database holds, through a driver of the test's own.
  std::unique_ptr<sqldriver::Driver> look() {
    auto driver = std::make_unique<sqldriver::Driver>(scratch.path() / "sql1.log");
    EXPECT_GT(driver->add_connection(db.type_code(), db.connection_string()), 0);
    return driver;
  }

  sqldriver::FieldList structure_of(const std::string& table) {
    auto driver = look();
    if (!driver->open(table, "LOOK", sqldriver::OpenMode::Shared)) return {};
    auto fields = driver->structure();
    for (auto& field : fields) field.key_position = 0;
    return fields;
  }

  // A database user that may read every table and nothing else; returns its password. Its
  // name keeps to the length velmo.ini allows.
  std::string read_only_user(std::string& user) {
    user = "ro" + db.name().substr(2);
    restricted_ = user;
    const std::string password = "ReadOnly-pw1";
    db.sql(testing::engine_context(GetParam())
               .create_user_sql(db.name(), user, password, testing::UserRights::ReadOnly));
    return password;
  }

  // The program-file records and the marker match the files placed, exactly.
  void expect_recorded(const DeploymentSettings& deploy) {
    auto driver = look();
    ASSERT_TRUE(driver->open("m226_dbf", "CG", sqldriver::OpenMode::Shared));
    const std::string key = deploy.package_password_prefix + deploy.program_file_key_suffix;
    auto scrambled = [&](const std::string& plain, std::size_t width) {
      std::string text = run::CRIPTOGRAFA_DADO(plain, key, deploy.generator);
      text.resize(width, ' ');
      return text;
    };
    for (const auto& f : program_files()) {
      SCOPED_TRACE(f.name);
      EXPECT_EQ(driver->get(f.ref_date), scrambled(f.dtos, 12));
      EXPECT_EQ(driver->get(f.ref_time), scrambled(f.time, 8));
      EXPECT_EQ(driver->get(f.ref_size), scrambled(std::to_string(f.content.size()), 15));
      EXPECT_EQ(driver->get(f.installed_date), f.dtos);
      EXPECT_EQ(driver->get(f.installed_time), f.time);
    }
    // Files that are not in the folder stay unrecorded.
    for (const char* field : {"C5155", "C5158", "C5159", "C5168"}) {
      EXPECT_EQ(driver->get(field), std::string(8, ' ')) << field;
    }
    ASSERT_TRUE(driver->open("m001_dbf", "US", sqldriver::OpenMode::Shared));
    EXPECT_EQ(driver->get("C430"), "W" + std::string(40, ' '));
  }

  // The tables of the upkeep are all there, each field once.
  void expect_upkept(const sqldriver::FieldList& base_m226) {
    sqldriver::FieldList wanted = base_m226;
    const auto& fields = versioning::m226_fields();
    wanted.insert(wanted.end(), fields.begin(), fields.end());
    EXPECT_EQ(structure_of("m226_dbf"), wanted);
    EXPECT_EQ(structure_of("m701_dbf"), versioning::m701_fields());
    EXPECT_EQ(structure_of("m779_dbf"), versioning::m779_fields());
    EXPECT_EQ(look()->list_indexes("m779_dbf").size(), 1u);
  }

  // Installs `folder` on the test database (velmo.ini and the base tables, m226 as these made
  // it kept in m226_as_installed), then places the program files and a package in it.
  void install_with_package(const ProductFolder& folder) {
    std::string message;
    ASSERT_TRUE(folder.install(&message)) << message;
    m226_as_installed = structure_of("m226_dbf");
    place_program_files(folder);
    place_completing_package(folder, record.path());
  }
  sqldriver::FieldList m226_as_installed;

  // Makes only the base tables, then starts `stations` launchers at once: each one ends with
  // its package applied and no SQL error, and the tables are up to date and recorded.
  void all_get_through_a_fresh_database(int stations);

 private:
  std::string restricted_;
};

TEST_P(StartUpEndToEnd, AFirstStartUpkeepsAndASecondChangesNothing) {
  ProductFolder folder(db);
  ASSERT_NO_FATAL_FAILURE(install_with_package(folder));

  const RunOutcome first = folder.launch({"ve180503.windows"});

  EXPECT_EQ(first.status, 0) << first.transcript();
  EXPECT_TRUE(first.showed(kUpkeep)) << first.transcript();
  EXPECT_TRUE(first.showed(kSuccess)) << first.transcript();
  EXPECT_EQ(folder.sql_log(), "");
  expect_upkept(m226_as_installed);
  expect_recorded(deployment());

  // The second start runs as a user that may only read: a structure change or a rewritten
  // record would be refused and show in the driver's log.
  std::string user;
  const std::string password = read_only_user(user);
  folder.write_velmo_ini(user, password);
  // A program file replaced since keeps its first record.
  folder.write("rorazevi.exe", "a newer rorazevi");
  place_completing_package(folder, record.path());

  const RunOutcome second = folder.launch({"ve180503.windows"});

  EXPECT_EQ(second.status, 0) << second.transcript();
  EXPECT_TRUE(second.showed(kUpkeep)) << second.transcript();
  EXPECT_TRUE(second.showed(kSuccess)) << second.transcript();
  // Nor may it write the history: that refusal, one line, is all the log holds.
  const std::string log = folder.sql_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find(" history: velmoatualiza_runs: the run's start was not recorded: "),
            std::string::npos)
      << log;
  expect_upkept(m226_as_installed);
  expect_recorded(deployment());
}

// Product folders on one database (four unless told), each with the program files and a
// package.
class Stations {
 public:
  Stations(const testing::TestDatabase& db, const fs::path& record, int count = 4) {
    for (int i = 0; i < count; ++i) {
      folders_.push_back(std::make_unique<ProductFolder>(db));
      folders_.back()->write_velmo_ini();
      place_program_files(*folders_.back());
      place_completing_package(*folders_.back(), record);
    }
  }

  // Starts the launchers at the same moment and waits for all of them.
  std::vector<RunOutcome> launch_all() {
    std::vector<std::future<RunOutcome>> runs;
    for (const auto& folder : folders_) {
      runs.push_back(std::async(std::launch::async,
                                [&folder] { return folder->launch({"ve180503.windows"}); }));
    }
    std::vector<RunOutcome> outcomes;
    for (auto& run : runs) outcomes.push_back(run.get());
    return outcomes;
  }

  const std::vector<std::unique_ptr<ProductFolder>>& folders() const { return folders_; }

 private:
  std::vector<std::unique_ptr<ProductFolder>> folders_;
};

void StartUpEndToEnd::all_get_through_a_fresh_database(int count) {
  Stations stations(db, record.path(), count);
  std::string message;
  ASSERT_TRUE(stations.folders().front()->create_base_tables(&message)) << message;
  const sqldriver::FieldList base_m226 = structure_of("m226_dbf");

  const auto outcomes = stations.launch_all();

  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE("launcher " + std::to_string(i + 1));
    EXPECT_EQ(outcomes[i].status, 0) << outcomes[i].transcript();
    EXPECT_TRUE(outcomes[i].showed(kSuccess)) << outcomes[i].transcript();
    EXPECT_EQ(stations.folders()[i]->sql_log(), "");
  }
  expect_upkept(base_m226);
  expect_recorded(deployment());
}

TEST_P(StartUpEndToEnd, FourLaunchersStartedAtOnceOnAFreshDatabaseAllGetThrough) {
  all_get_through_a_fresh_database(4);
}

TEST_P(StartUpEndToEnd, SixteenLaunchersStartedAtOnceOnAFreshDatabaseAllGetThrough) {
  all_get_through_a_fresh_database(16);
}

TEST_P(StartUpEndToEnd, LaunchersWaitForAStationHoldingTheConfigurationRecord) {
  // An earlier start in a folder without program files has brought the tables up to date.
  ProductFolder earlier(db);
  std::string message;
  ASSERT_TRUE(earlier.install(&message)) << message;
  const sqldriver::FieldList base_m226 = structure_of("m226_dbf");
  const RunOutcome prepared = earlier.launch({});
  ASSERT_EQ(prepared.status, 0) << prepared.transcript();
  Stations stations(db, record.path());

  // Another station holds the first record of m226 for a few seconds.
  auto holder = look();
  ASSERT_TRUE(holder->open("m226_dbf", "CG", sqldriver::OpenMode::Shared));
  ASSERT_TRUE(holder->lock());
  auto release = std::async(std::launch::async, [&holder] {
    std::this_thread::sleep_for(std::chrono::seconds(6));
    holder->unlock();
  });
  const auto outcomes = stations.launch_all();
  release.get();

  int waited = 0;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE("launcher " + std::to_string(i + 1));
    EXPECT_EQ(outcomes[i].status, 0) << outcomes[i].transcript();
    EXPECT_TRUE(outcomes[i].showed(kSuccess)) << outcomes[i].transcript();
    EXPECT_EQ(stations.folders()[i]->sql_log(), "");
    if (outcomes[i].showed(kRecordInUse)) ++waited;
  }
  // Every launcher found the record held when it came to record its files.
  EXPECT_EQ(waited, 4);
  expect_upkept(base_m226);
  expect_recorded(deployment());
}

// A backup reads m226 in one transaction for as long as it runs. A start meanwhile gets through
// without the table's new fields, and without keeping other stations' reads of it queued; the
// next start after the backup adds them.
TEST_P(StartUpEndToEnd, AStartWhileABackupHoldsTheConfigurationTableLeavesItsFieldsForLater) {
  ProductFolder folder(db);
  ASSERT_NO_FATAL_FAILURE(install_with_package(folder));
  testing::ClientSession backup(db);
  ASSERT_TRUE(backup.run("BEGIN; SELECT count(*) FROM m226_dbf;")) << backup.output();

  auto first = folder.start({"ve180503.windows"});
  EXPECT_TRUE(testing::seen_waiting_for_table_lock(db, "ALTER TABLE", [&] {
    return first->ended();
  })) << "the launcher was never seen waiting for m226";
  testing::ClientSession station(db);
  const bool read = station.run("SELECT count(*) FROM m226_dbf;", 60);
  const RunOutcome outcome = first->wait(read ? 120 : 5);
  EXPECT_TRUE(read) << "another station's read still queued while the backup ran\n"
                    << station.output();
  EXPECT_EQ(outcome.status, 0) << outcome.transcript();
  EXPECT_TRUE(outcome.showed(kUpkeep)) << outcome.transcript();
  EXPECT_TRUE(outcome.showed(kSuccess)) << outcome.transcript();
  EXPECT_EQ(structure_of("m226_dbf"), m226_as_installed);

  ASSERT_TRUE(backup.run("COMMIT;")) << backup.output();
  place_completing_package(folder, record.path());
  const RunOutcome next = folder.launch({"ve180503.windows"});
  EXPECT_EQ(next.status, 0) << next.transcript();
  EXPECT_TRUE(next.showed(kSuccess)) << next.transcript();
  expect_upkept(m226_as_installed);
  expect_recorded(deployment());
}

TEST_P(StartUpEndToEnd, VelmoWriteIniMakesTheFileTheLauncherConnectsWith) {
  ProductFolder folder(db);
  std::string message;
  ASSERT_TRUE(folder.create_base_tables(&message)) << message;

  // The password comes on standard input, never on the command line.
  const RunOutcome written = run_program(
      fs::path(VELMO_BINARY_DIR) / "velmo-writeini",
      {db.type_letter(), db.host(), db.name(), db.user()}, folder.path(), db.password() + "\n",
      {{"VELMOATUALIZA_CONF", deployment_settings_file().string()}});
  ASSERT_EQ(written.status, 0) << written.transcript();
  EXPECT_EQ(folder.names(), (std::set<std::string>{"velmo.ini"}));

  const RunOutcome started = folder.launch({});
  EXPECT_EQ(started.status, 0) << started.transcript();
  EXPECT_TRUE(started.showed(kUpkeep)) << started.transcript();
  EXPECT_EQ(folder.sql_log(), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, StartUpEndToEnd, ::testing::ValuesIn(testing::engines()),
                         testing::engine_test_name);

}  // namespace
}  // namespace velmo::testing
