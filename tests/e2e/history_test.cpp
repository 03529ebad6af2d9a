// The history of runs, end to end: the real launcher leaves its row in the installation's
// database at the start of the package step and completes it at the end, with the word of
// how it ended; a run that cannot reach the database keeps its record in tmp/ for the next
// one that connects; `--status` reads it all back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "data/connection.h"
#include "e2e/e2e_support.h"
#include "support/engine_context.h"
#include "support/minisign_tool.h"

namespace velmo::testing {
namespace {

using testing::Engine;

constexpr const char* kTable = "velmoatualiza_runs";

class History : public ::testing::TestWithParam<Engine> {
 protected:
  TestDatabase db{GetParam()};
  ProductFolder folder{db};
  TempDir record;
  TempDir settings;

  void SetUp() override {
    VELMO_REQUIRE_DATABASE(db);
    std::string message;
    ASSERT_TRUE(folder.install(&message)) << message;
  }

  // A byte column as text, as the engine's client prints it.
  std::string text(const std::string& column) const {
    return GetParam() == Engine::PostgreSQL ? "convert_from(" + column + ", 'UTF8')"
                                            : "CAST(" + column + " AS CHAR)";
  }
  // The rows of `columns`, oldest run first, tab-separated as the client prints them.
  std::string rows(const std::string& columns) const {
    return db.sql("SELECT " + columns + " FROM " + kTable + " ORDER BY started_at, run_id;");
  }

  RunOutcome run_with(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& environment = {}) const {
    auto variables = environment;
    variables.emplace("VELMOATUALIZA_CONF", deployment_settings_file().string());
    return run_program(launcher_binary(), args, folder.path(), {}, variables);
  }
  // --status and its options, its times in UTC.
  RunOutcome status(const std::vector<std::string>& options = {}) const {
    std::vector<std::string> args{"--status"};
    args.insert(args.end(), options.begin(), options.end());
    return run_with(args, {{"TZ", "UTC"}});
  }
  // The engine's port pointed at a port where nothing listens: the server is down.
  std::map<std::string, std::string> server_down() const {
    return {{engine_context(GetParam()).port_variable(), "1"}};
  }

  void package(UpdateBehaviour behaviour, const std::string& name = "ve180503.windows") const {
    const std::map<std::string, std::string> inner{
        {"VelmoAtu.exe", stand_in_update_executable(behaviour, record.path())},
        {"ver180503.vel", "update data\n"}};
    folder.write(name, version_package(name.substr(0, 9) + "zip", inner,
                                       package_password_for(name.substr(2, 6))));
  }
};

std::string host_name() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

TEST_P(History, AnAppliedRunLeavesOneCompleteRow) {
  package(UpdateBehaviour::Completes);
  const RunOutcome run = run_with({"ve180503.windows"});
  ASSERT_TRUE(run.showed(kSuccess)) << run.transcript();

  EXPECT_EQ(rows("outcome, exit_status, role, version, " + text("package") + ", " +
                 text("machine") + ", ended_at IS NOT NULL, ended_at >= started_at"),
            std::string("applied\t0\tS\t180503\tve180503.windows\t") + host_name() +
                (GetParam() == Engine::PostgreSQL ? "\tt\tt\n" : "\t1\t1\n"));
  EXPECT_EQ(rows(text("message")), "Atualizacao Concluida com Sucesso pelo \"VelmoAtualiza\"\n");
  EXPECT_EQ(folder.sql_log(), "");
  EXPECT_FALSE(fs::exists(folder / "tmp"));
}

// The ends a package step can have, each with its own word.
TEST_P(History, EachEndOfThePackageStepHasItsWord) {
  const MinisignKeys keys = make_minisign_keys(settings.path(), "vendor");
  const fs::path signing = settings.path() / "signed.conf";
  write_file(signing, read_file(deployment_settings_file()) +
                          "package_public_key=" + keys.public_line() + "\n");
  struct Case {
    const char* args;
    std::function<void()> prepare;
    fs::path conf;
    const char* word;
  };
  const Case cases[] = {
      {"ve180503.windows", [] {}, deployment_settings_file(), "package_missing"},
      {"ve000000.windows", [&] { folder.write("ve000000.windows", "x"); },
       deployment_settings_file(), "name_out_of_pattern"},
      {"ve180503.windows", [&] { package(UpdateBehaviour::Completes); }, signing,
       "signature_missing"},
      {"ve180503.windows", [&] { package(UpdateBehaviour::LeavesMarker); },
       deployment_settings_file(), "not_completed"},
      {"", [] {}, deployment_settings_file(), "no_package"},
  };
  for (const auto& c : cases) {
    c.prepare();
    std::vector<std::string> args;
    if (*c.args) args.push_back(c.args);
    const RunOutcome run = run_program(launcher_binary(), args, folder.path(), {},
                                       {{"VELMOATUALIZA_CONF", c.conf.string()}});
    EXPECT_EQ(run.status, 0) << c.word << "\n" << run.transcript();
    EXPECT_EQ(rows("outcome, exit_status"), std::string(c.word) + "\t0\n");
    db.sql(std::string("DELETE FROM ") + kTable + ";");
  }
}

TEST_P(History, AKilledRunStaysWithoutAnEndAndShowsAsInterrupted) {
  package(UpdateBehaviour::Completes);
  const Hold hold("update-unpacked");
  auto environment = hold.environment();
  environment["VELMOATUALIZA_CONF"] = deployment_settings_file().string();
  environment["VELMOATUALIZA_TEST_MACHINE"] = "CAIXA3";
  StartedProgram launcher(hooked_launcher_binary(), {"ve180503.windows"}, folder.path(), {},
                          environment);
  ASSERT_TRUE(hold.release(launcher, [&] { ::kill(launcher.pid(), SIGKILL); }));
  launcher.wait(60);
  EXPECT_EQ(launcher.end_signal(), SIGKILL);

  EXPECT_EQ(rows("outcome IS NULL, ended_at IS NULL, " + text("machine")),
            GetParam() == Engine::PostgreSQL ? "t\tt\tCAIXA3\n" : "1\t1\tCAIXA3\n");
  const RunOutcome shown = status({"CAIXA3"});
  EXPECT_EQ(shown.status, 2) << shown.transcript();
  ASSERT_EQ(shown.lines.size(), 3u) << shown.transcript();
  EXPECT_NE(shown.lines[2].find("interrompido"), std::string::npos) << shown.transcript();
}

TEST_P(History, RunsWithTheServerDownAreSentOnceByTheNextThatConnects) {
  for (int i = 0; i < 2; ++i) {
    const RunOutcome down = run_with({"ve180503.windows"}, server_down());
    EXPECT_TRUE(down.showed(kRefused)) << down.transcript();
  }
  const auto kept = read_file(folder / "tmp" / "velmoatualiza_historico.txt");
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 2) << kept;

  for (int i = 0; i < 2; ++i) {
    const RunOutcome up = run_with({"ve180503.windows"});
    EXPECT_TRUE(up.showed("Nao achou o arquivo ve180503.windows")) << up.transcript();
  }
  EXPECT_EQ(db.sql(std::string("SELECT outcome, exit_status, count(*) FROM ") + kTable +
                   " GROUP BY outcome, exit_status ORDER BY outcome;"),
            "not_connected\t1\t2\npackage_missing\t0\t2\n");
  EXPECT_FALSE(fs::exists(folder / "tmp" / "velmoatualiza_historico.txt"));
  EXPECT_EQ(folder.sql_log().find("history"), std::string::npos) << folder.sql_log();
}

INSTANTIATE_TEST_SUITE_P(Engines, History, ::testing::ValuesIn(testing::engines()),
                         testing::engine_test_name);

}  // namespace
}  // namespace velmo::testing
