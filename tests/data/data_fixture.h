// A run on a fresh test database of one engine, in a scratch folder that is the current folder:
// the test run with keys that let the test act before each read, and a second driver that plays
// another station.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "data/database_failure.h"
#include "data/server_connect.h"
#include "data/sqldriver/driver.h"
#include "run/settings.h"
#include "support/engine_context.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace velmo::testing {

// Scripted keys that first let the test act, as another station would while the run waits.
class HookedKeys final : public console::KeySource {
 public:
  explicit HookedKeys(console::Clock& clock) : scripted(clock) {}
  std::optional<console::Key> read(std::optional<console::Millis> limit) override {
    ++reads;
    if (before_read) before_read(reads);
    return scripted.read(limit);
  }
  console::ScriptedKeys scripted;
  std::function<void(int)> before_read;
  int reads = 0;
};

class DataTest : public ::testing::TestWithParam<Engine> {
 protected:
  TestDatabase database{GetParam()};
  TempDir folder;
  InFolder in_folder{folder.path()};
  BasicTestRun<HookedKeys> test_run{folder.path() / "sql1.log"};
  sqldriver::Driver& driver = test_run.db;
  console::FakeClock& clock = test_run.clock;
  HookedKeys& keys = test_run.keys;
  console::NullBackend& backend = test_run.backend;
  console::Console& con = test_run.con;
  DeploymentSettings& deploy = test_run.deploy;
  velmo::Run& run = test_run.run;

  void SetUp() override {
    VELMO_REQUIRE_DATABASE(database);
    // Through the data layer's own connection call, as the launcher connects.
    run.settings.NCNN = data::add_connection(run, database.type_letter(), database.host(),
                                             database.name(), database.user(), database.password());
    ASSERT_GT(run.settings.NCNN, 0) << read_file(folder.path() / "sql1.log");
    use_sql_tables(run.settings);
  }

  // What differs by engine, asked by name.
  const EngineContext& engine() const { return engine_context(GetParam()); }

  // Another station on the same database.
  std::unique_ptr<sqldriver::Driver> other_station() {
    auto other = std::make_unique<sqldriver::Driver>(folder.path() / "sql1-other.log");
    EXPECT_GT(other->add_connection(database.type_code(), database.connection_string()), 0);
    return other;
  }

  // Creates a table through a driver of its own and appends `records` blank-ish records,
  // each with `field` set to its number.
  void make_table(const std::string& table, const sqldriver::FieldList& fields, int records = 0) {
    driver.create_table(table, fields);
    if (records == 0) return;
    ASSERT_TRUE(driver.open(table, "SETUP", sqldriver::OpenMode::Shared));
    for (int i = 1; i <= records; ++i) {
      driver.append();
      driver.put(fields.front().name, std::to_string(i));
      driver.commit();
    }
    driver.close("SETUP");
  }

  bool footer_shown(const std::string& text) const {
    return std::find(backend.footers.begin(), backend.footers.end(), text) != backend.footers.end();
  }
  // Whether an alert box showed `text` (its lines joined by blanks).
  bool alert_shown(const std::string& text) const {
    return std::any_of(backend.alerts.begin(), backend.alerts.end(), [&](const auto& lines) {
      std::string joined;
      for (const auto& line : lines) joined += (joined.empty() ? "" : " ") + line;
      return joined == text;
    });
  }
  bool tone_sounded(int hz, int ticks) const {
    return std::any_of(con.tones().begin(), con.tones().end(),
                       [&](const console::Tone& t) { return t.hz == hz && t.ticks == ticks; });
  }
  std::vector<std::string> field_names() {
    std::vector<std::string> names;
    for (const auto& field : driver.structure()) names.push_back(field.name);
    return names;
  }
  // Runs `action` as the launcher runs the run's routines, and returns the exit status of the
  // stop it took; fails when none.
  int stop_status(const std::function<void()>& action) {
    try {
      data::stopping_on_failure(run, action);
    } catch (const console::ProgramEnd& end) {
      return end.status;
    }
    ADD_FAILURE() << "the run did not stop";
    return -1;
  }
};

}  // namespace velmo::testing
