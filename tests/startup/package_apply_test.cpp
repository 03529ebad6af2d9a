// GERAR_VELMOATUALIZA inside the test process, on a real database: what only shows from the
// inside of a run. The update executable starts with every table change written and the
// terminal handed over, and the launcher writes again once it has ended; without a start marker
// no update is started and none is reported as done.
#include <gtest/gtest.h>

#include <functional>

#include "console/console.h"
#include "data/base_tables.h"
#include "data/sqldriver/driver.h"
#include "run/deployment.h"
#include "run/scrambling.h"
#include "startup/package.h"
#include "startup/run_environment.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace velmo::startup {
namespace {

namespace fs = std::filesystem;
using testing::Engine;

// Calls back when the terminal is handed to the update command and taken back.
class HandOverBackend final : public console::Backend {
 public:
  void present(const console::Screen&) override {}
  void footer_written(const std::string& text) override { footers.push_back(text); }
  void alert_shown(const std::vector<std::string>& lines) override { alerts.push_back(lines); }
  void suspend() override {
    events.push_back("suspend");
    if (on_suspend) on_suspend();
  }
  void resume() override {
    events.push_back("resume");
    if (on_resume) on_resume();
  }

  std::vector<std::string> footers;
  std::vector<std::vector<std::string>> alerts;
  std::vector<std::string> events;
  std::function<void()> on_suspend, on_resume;
};

std::string zip_of(const fs::path& work, const std::string& archive,
                   const std::vector<std::string>& files, const std::string& password = {}) {
  const std::string command = "cd '" + work.string() + "' && zip -q -X " +
                              (password.empty() ? "" : "-P '" + password + "' ") + archive;
  std::string names;
  for (const auto& file : files) names += " '" + file + "'";
  EXPECT_EQ(testing::run_command(command + names), 0);
  return testing::read_file(work / archive);
}

// Whether a row dump holds `value`: as text, or in hex where the engine shows binary fields so.
bool holds(const std::string& dump, const std::string& value) {
  std::string hex;
  for (unsigned char c : value) {
    static const char* digits = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return dump.find(value) != std::string::npos || dump.find(hex) != std::string::npos;
}

class PackageApply : public ::testing::TestWithParam<Engine> {
 protected:
  // `attended` false: a scripted run.
  explicit PackageApply(bool attended = true)
      : db_(GetParam()),
        test_run_(log_.path() / "sql1.log", testing::example_deployment(), attended),
        here_(folder_.path()) {}

  void SetUp() override {
    VELMO_REQUIRE_DATABASE(db_);
    run_.settings.NCNN = driver_.add_connection(db_.type_code(), db_.connection_string());
    ASSERT_GT(run_.settings.NCNN, 0);
    data::create_base_tables(driver_);
    PREPARA_AMBIENTE(run_);
    PEGA_DADOS_DO_SISTEMA(run_);
  }

  // Packs ve180503.windows with a stand-in that deletes the marker.
  void place_package() {
    testing::TempDir work;
    testing::write_file(
        work.path() / "VelmoAtu.exe",
        "#!/bin/sh\ntouch '" + (log_.path() / "ran").string() + "'\nrm -f inicio_atul.vel\n");
    testing::write_file(work.path() / "ver180503.vel", "data\n");
    testing::write_file(work.path() / "ve180503.zip",
                        zip_of(work.path(), "inner.zip", {"VelmoAtu.exe", "ver180503.vel"}));
    testing::write_file(folder_.path() / "ve180503.windows",
                        zip_of(work.path(), "outer.zip", {"ve180503.zip"},
                               deploy_.package_password_prefix + "180503"));
  }

  // Runs the routine to its stop; returns the exit status it ended with.
  int apply(const std::string& name) {
    try {
      GERAR_VELMOATUALIZA(run_, name);
    } catch (const console::ProgramEnd& end) {
      return end.status;
    }
    ADD_FAILURE() << "GERAR_VELMOATUALIZA returned";
    return -1;
  }

  // The time the run waited on its clock for a package that is not there, then for one applied.
  std::vector<console::Millis> waits_of_missing_and_applied() {
    std::vector<console::Millis> waits;
    auto before = test_run_.clock.slept();
    EXPECT_EQ(apply("ve180504.windows"), 0);
    EXPECT_TRUE(showed("Nao achou o arquivo ve180504.windows"));
    waits.push_back(test_run_.clock.slept() - before);
    place_package();
    before = test_run_.clock.slept();
    EXPECT_EQ(apply("ve180503.windows"), 0);
    EXPECT_TRUE(showed("Atualizacao Concluida com Sucesso pelo \"VelmoAtualiza\""));
    waits.push_back(test_run_.clock.slept() - before);
    return waits;
  }

  bool showed(const std::string& text) const {
    for (const auto& footer : backend_.footers) {
      if (footer == text) return true;
    }
    return false;
  }

  testing::TestDatabase db_;
  testing::TempDir folder_, log_;
  testing::BasicTestRun<console::ScriptedKeys, HandOverBackend> test_run_;
  HandOverBackend& backend_ = test_run_.backend;
  console::Console& con_ = test_run_.con;
  const DeploymentSettings& deploy_ = test_run_.deploy;
  sqldriver::Driver& driver_ = test_run_.db;
  velmo::Run& run_ = test_run_.run;
  testing::InFolder here_;
};

TEST_P(PackageApply, TableChangesAreWrittenBeforeAndAfterTheUpdateRuns) {
  driver_.create_table("pending_dbf", {{"C001", 'C', 10, 0, 1}, {"C002", 'C', 10, 0, 0}});
  ASSERT_TRUE(driver_.open("pending_dbf", "PD", sqldriver::OpenMode::Shared));
  driver_.append();
  driver_.put("C001", "before");
  auto stored = [&] { return db_.sql("SELECT * FROM pending_dbf;\n"); };
  auto short_tones = [&] {
    int count = 0;
    for (const auto& tone : con_.tones()) count += tone.hz == 900 && tone.ticks == 1;
    return count;
  };

  std::string seen_when_handed_over;
  backend_.on_suspend = [&] {
    seen_when_handed_over = stored();
    EXPECT_TRUE(fs::exists("inicio_atul.vel"));
    EXPECT_TRUE(fs::exists("VelmoAtu.exe"));
    EXPECT_FALSE(fs::exists(log_.path() / "ran"));
  };
  backend_.on_resume = [&] {
    EXPECT_TRUE(fs::exists(log_.path() / "ran"));
    // A change made while the update ran, still pending when the terminal comes back.
    driver_.select("PD");
    driver_.put("C002", "after");
    EXPECT_EQ(short_tones(), 0);
  };
  place_package();

  EXPECT_EQ(apply("ve180503.windows"), 0);
  EXPECT_TRUE(holds(seen_when_handed_over, "before")) << seen_when_handed_over;
  EXPECT_FALSE(holds(seen_when_handed_over, "after")) << seen_when_handed_over;
  EXPECT_TRUE(holds(stored(), "after")) << stored();
  EXPECT_EQ(backend_.events, (std::vector<std::string>{"suspend", "resume"}));
  EXPECT_EQ(short_tones(), 1);
  EXPECT_TRUE(showed("Atualizacao Concluida com Sucesso pelo \"VelmoAtualiza\""));
  EXPECT_FALSE(fs::exists("ve180503.windows"));
}

// A marker that cannot be written could not tell a completed update from one never run: the
// operator reads that it was not written and why, and the update is not started.
TEST_P(PackageApply, WithoutAStartMarkerTheUpdateIsNotStarted) {
  place_package();
  fs::create_directory("inicio_atul.vel");
  // The operator acknowledges the alert.
  test_run_.keys.push(console::Key::of(console::Key::Kind::Enter));

  EXPECT_EQ(apply("ve180503.windows"), 0);
  EXPECT_EQ(backend_.alerts, (std::vector<std::vector<std::string>>{
                                 {"Erro ao Gravar inicio_atul.vel", "Erro de gravacao na pasta"}}));
  EXPECT_FALSE(showed("Atualizacao Nao Foi Concluida"));
  EXPECT_FALSE(fs::exists(log_.path() / "ran"));
  EXPECT_TRUE(backend_.events.empty());
  EXPECT_TRUE(fs::exists("ve180503.windows"));
  for (const char* unpacked : {"ve180503.zip", "VelmoAtu.exe", "ver180503.vel"}) {
    EXPECT_FALSE(fs::exists(unpacked)) << unpacked;
  }
}

// With an access argument the shell would read, nothing is run and nothing is reported done.
TEST_P(PackageApply, AnUnsafeAccessArgumentIsNeverRun) {
  DeploymentSettings unsafe = deploy_;
  unsafe.update_access_argument = "a$(id)zz";
  velmo::Run run{con_, unsafe, driver_, run_.settings};
  place_package();
  try {
    GERAR_VELMOATUALIZA(run, "ve180503.windows");
  } catch (const console::ProgramEnd&) {
  }
  EXPECT_TRUE(showed("Atualizacao Nao Foi Concluida"));
  EXPECT_FALSE(fs::exists(log_.path() / "ran"));
  EXPECT_TRUE(fs::exists("inicio_atul.vel"));
  EXPECT_TRUE(fs::exists("ve180503.windows"));
}

// Someone at the terminal is given each notice's time: a short tone when the update has ended,
// then the outcome's tone and four seconds.
TEST_P(PackageApply, TheNoticesHoldARunThatSomeoneWatches) {
  using console::Millis;
  EXPECT_EQ(waits_of_missing_and_applied(),
            (std::vector<Millis>{Millis(549 + 4000), Millis(55 + 549 + 4000)}));
}

INSTANTIATE_TEST_SUITE_P(Engines, PackageApply, ::testing::ValuesIn(testing::engines()),
                         testing::engine_test_name);

// A scripted run, which nobody watches.
class ScriptedPackageApply : public PackageApply {
 protected:
  ScriptedPackageApply() : PackageApply(false) {}
};

// Nobody can read a scripted run's notices: it ends when its work ends, the lines still written.
TEST_P(ScriptedPackageApply, NothingHoldsTheRun) {
  using console::Millis;
  EXPECT_EQ(waits_of_missing_and_applied(), (std::vector<Millis>{Millis(0), Millis(0)}));
}

INSTANTIATE_TEST_SUITE_P(Engines, ScriptedPackageApply, ::testing::ValuesIn(testing::engines()),
                         testing::engine_test_name);

}  // namespace
}  // namespace velmo::startup
