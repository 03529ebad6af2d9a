// Servers that are busy, frozen, lost or read-only, against the real launcher on both engines:
// a busy server is waited for and never taken for a wrong configuration, a frozen one is given
// up within the documented limit and the next start completes, and every such stop is an alert
// in the system's words with status 1.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "data/database_failure.h"
#include "data/server_connect.h"
#include "data/sqldriver/driver.h"
#include "e2e/e2e_support.h"
#include "e2e/own_servers.h"
#include "support/engine_context.h"

namespace velmo::testing {
namespace {

using testing::Engine;

constexpr const char* kFormTitle = "Criacao do Arquivo de Configuracao velmo.ini";
constexpr const char* kConnectionRefused = "Erro de Conexao";

// The first line of an alert's text, which the plain output shows whatever joins its lines.
std::string first_alert_line(const char* alert) {
  const std::string text = alert;
  return text.substr(0, text.find(';'));
}

bool printed(const RunOutcome& outcome, const std::string& text) {
  for (const auto& line : outcome.lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// 60 stations start at once against a user whom the server lets have 20 sessions: the ones
// refused wait and come back, and none of them takes the refusal for a wrong configuration.
class BusyServer : public ::testing::TestWithParam<Engine> {
 protected:
  TestDatabase db{GetParam()};
  std::string user;
  void SetUp() override {
    VELMO_REQUIRE_DATABASE(db);
    user = "hd" + db.name().substr(2);
    db.sql(engine_context(GetParam()).limited_user_sql(db.name(), user, kPassword, db.user(), 20));
  }
  void TearDown() override {
    if (!user.empty()) db.sql(engine_context(GetParam()).drop_user_sql(user, db.user()));
  }
  static constexpr const char* kPassword = "Herd-pw20";
};

// Sessions that keep a server from taking another, held until the holder goes.
using Holder = std::unique_ptr<sqldriver::Driver>;

std::string station_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "ESTACAO%02d", i + 1);
  return name;
}

// `stations` stations start at once as `user`, each with its package, while `hold` keeps every
// session they could have: the first is refused for certain, the held sessions go, and every
// station then applies its package once without taking the refusal for a wrong configuration.
void expect_herd_applies_every_package(const TestDatabase& db, const std::string& user,
                                       const std::string& password, int stations,
                                       const std::function<Holder(const fs::path& log)>& hold) {
  std::vector<std::unique_ptr<ProductFolder>> folders;
  std::vector<std::unique_ptr<TempDir>> records;
  std::vector<std::string> inis;
  for (int i = 0; i < stations; ++i) {
    folders.push_back(std::make_unique<ProductFolder>(db));
    records.push_back(std::make_unique<TempDir>());
    if (i == 0) {
      std::string message;
      ASSERT_TRUE(folders[0]->create_base_tables(&message)) << message;
    }
    folders[i]->write_velmo_ini(user, password);
    inis.push_back(read_file(*folders[i] / "velmo.ini"));
    place_completing_package(*folders[i], records[i]->path());
  }

  TempDir held_log;
  Holder held = hold(held_log.path() / "sql1.log");
  ASSERT_TRUE(held);
  // Each station under a machine's name of its own in its record, as stations on one
  // machine cannot be told apart otherwise.
  std::vector<std::unique_ptr<StartedProgram>> runs;
  for (int i = 0; i < stations; ++i) {
    runs.push_back(folders[i]->start({"ve180503.windows"}, nullptr, hooked_launcher_binary(),
                                     {{"VELMOATUALIZA_TEST_MACHINE", station_name(i)}}));
  }
  ASSERT_EQ(runs[0]->first_printed({data::kServerBusyNotice, kSuccess, kRefused}),
            data::kServerBusyNotice)
      << runs[0]->wait().transcript();
  held.reset();

  int waited = 0;
  for (int i = 0; i < stations; ++i) {
    const RunOutcome outcome = runs[i]->wait();
    SCOPED_TRACE("station " + std::to_string(i + 1));
    EXPECT_EQ(outcome.status, 0) << outcome.transcript();
    EXPECT_TRUE(outcome.showed(kSuccess)) << outcome.transcript();
    EXPECT_FALSE(printed(outcome, kFormTitle)) << outcome.transcript();
    EXPECT_FALSE(printed(outcome, kConnectionRefused)) << outcome.transcript();
    EXPECT_EQ(read_file(*folders[i] / "velmo.ini"), inis[i]);
    // The update executable ran once: it recorded its arguments once, and the package is gone.
    EXPECT_EQ(read_file(records[i]->path() / "args").empty(), false);
    EXPECT_FALSE(folders[i]->has("ve180503.windows"));
    if (printed(outcome, data::kServerBusyNotice)) ++waited;
  }
  EXPECT_GT(waited, 0);

  // One applied row per station, and the view lists every machine on the newest package.
  const std::string n = std::to_string(stations);
  EXPECT_EQ(db.sql("SELECT count(*), count(DISTINCT machine) FROM velmoatualiza_runs WHERE "
                   "outcome = 'applied' AND exit_status = 0 AND ended_at IS NOT NULL;"),
            n + "\t" + n + "\n");
  const RunOutcome shown = folders[0]->launch({"--status"});
  EXPECT_EQ(shown.status, 0) << shown.transcript() << shown.errors;
  ASSERT_EQ(shown.lines.size(), static_cast<std::size_t>(stations) + 4) << shown.transcript();
  EXPECT_EQ(shown.lines[0].rfind("Pacote mais novo aplicado: ve180503.windows em ", 0), 0u)
      << shown.transcript();
  for (int i = 0; i < stations; ++i) {
    const std::string& line = shown.lines[static_cast<std::size_t>(i) + 2];
    EXPECT_EQ(line.find("ESTACAO"), 0u) << line;
    EXPECT_NE(line.find(" ve180503.windows  aplicado "), std::string::npos) << line;
  }
  std::set<std::string> listed;
  for (std::size_t i = 2; i < shown.lines.size() - 2; ++i)
    listed.insert(shown.lines[i].substr(0, shown.lines[i].find(' ')));
  EXPECT_EQ(listed.size(), static_cast<std::size_t>(stations));
  EXPECT_EQ(shown.lines[shown.lines.size() - 2], "Maquinas com a ultima execucao falha: nenhuma");
  EXPECT_EQ(shown.lines.back(), "Maquinas sem o pacote mais novo: nenhuma");
}

TEST_P(BusyServer, AHerdOfSixtyOnTwentySessionsAllApplyTheirPackagesWithoutTheForm) {
  expect_herd_applies_every_package(db, user, kPassword, 60, [&](const fs::path& log) {
    auto held = std::make_unique<sqldriver::Driver>(log);
    const std::string as_user =
        "HST=" + db.host() + ";DTB=" + db.name() + ";UID=" + user + ";PWD=" + kPassword;
    for (int i = 0; i < 20; ++i) {
      EXPECT_GT(held->add_connection(db.type_code(), as_user), 0) << read_file(log);
    }
    return held;
  });
}

// A server that stays busy for the whole wait ends the run with its own word, kept in tmp/
// (there was no connection to write it through) until the next run that connects sends it.
TEST_P(BusyServer, AServerBusyToTheEndIsRecordedAsBusyByTheNextRunThatConnects) {
  ProductFolder folder(db);
  std::string message;
  ASSERT_TRUE(folder.create_base_tables(&message)) << message;
  folder.write_velmo_ini(user, kPassword);
  TempDir held_log;
  {
    sqldriver::Driver held(held_log.path() / "sql1.log");
    const std::string as_user =
        "HST=" + db.host() + ";DTB=" + db.name() + ";UID=" + user + ";PWD=" + kPassword;
    for (int i = 0; i < 20; ++i) ASSERT_GT(held.add_connection(db.type_code(), as_user), 0);
    const RunOutcome busy = folder.launch({"ve180503.windows"});
    EXPECT_EQ(busy.status, 1) << busy.transcript();
    EXPECT_TRUE(fs::exists(folder / "tmp" / "velmoatualiza_historico.txt"));
  }
  const RunOutcome next = folder.launch({"ve180503.windows"});
  EXPECT_TRUE(next.showed("Nao achou o arquivo ve180503.windows")) << next.transcript();
  EXPECT_EQ(db.sql("SELECT outcome, exit_status FROM velmoatualiza_runs ORDER BY started_at, "
                   "outcome DESC;"),
            "server_busy\t1\npackage_missing\t0\n");
  EXPECT_FALSE(fs::exists(folder / "tmp" / "velmoatualiza_historico.txt"));
}

INSTANTIATE_TEST_SUITE_P(Engines, BusyServer, ::testing::ValuesIn(engines()), engine_test_name);

// Another station keeps changing tables that a start opens, as stations making their tags in a
// herd of first starts do: the start waits for each change and goes on. MariaDB's catalog passes
// over a table in the middle of a change when the asking session holds named locks, which every
// open does; PostgreSQL's catalog reads are consistent, so the case is MariaDB's alone. The
// changes add and drop a column that the tables' structure does not list.
TEST(TablesChangedMeanwhile, AStartOpensTablesThatAnotherSessionKeepsChanging) {
  TestDatabase db(Engine::MariaDB);
  VELMO_REQUIRE_DATABASE(db);
  TempDir record;
  ProductFolder folder(db);
  std::string message;
  ASSERT_TRUE(folder.install(&message)) << message;
  place_completing_package(folder, record.path());
  const RunOutcome first = folder.launch({"ve180503.windows"});
  ASSERT_EQ(first.status, 0) << first.transcript();
  place_completing_package(folder, record.path());

  std::string changes;
  for (const char* table : {"m226_dbf", "m001_dbf", "m701_dbf", "m779_dbf"}) {
    changes += std::string("ALTER TABLE ") + table + " ADD COLUMN velmo_probe int; ALTER TABLE " +
               table + " DROP COLUMN velmo_probe; ";
  }
  db.sql(
      "CREATE TABLE churn_stop (x int);\nDELIMITER //\n"
      "CREATE PROCEDURE churn() BEGIN WHILE (SELECT count(*) FROM churn_stop) = 0 DO " +
      changes + "END WHILE; END//\nDELIMITER ;\n");
  ClientSession other(db);
  bool churned = false;
  std::thread churn([&] { churned = other.run("CALL churn();", 240); });
  // The start begins once the changes are going.
  bool going = false;
  for (int i = 0; i < 500 && !going; ++i) {
    going = std::atoi(db.sql("SELECT count(*) FROM information_schema.PROCESSLIST WHERE DB = "
                             "DATABASE() AND INFO LIKE 'ALTER TABLE%velmo_probe%';\n")
                          .c_str()) > 0;
    if (!going) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const RunOutcome outcome = going ? folder.launch({"ve180503.windows"}) : RunOutcome{};
  db.sql("INSERT INTO churn_stop VALUES (1);\n");
  churn.join();
  ASSERT_TRUE(going) << "the other session's changes were never seen\n" << other.output();
  EXPECT_TRUE(churned) << other.output();
  EXPECT_EQ(outcome.status, 0) << outcome.transcript() << read_file(folder / "sql1.log");
  EXPECT_TRUE(outcome.showed(kSuccess)) << outcome.transcript();
  EXPECT_FALSE(folder.has("ve180503.windows"));
}

// Where a station is when its server freezes: settling the data-platform marker (the user
// table's record held by another station), or recording its program files in the upkeep.
struct FreezePoint {
  const char* name;
  const char* table;
  const char* alias;
};

class FrozenServer : public ::testing::TestWithParam<std::tuple<Engine, FreezePoint>> {
 protected:
  static void SetUpTestSuite() { servers_ = new OwnServers(); }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }
  static OwnServers* servers_;
};
OwnServers* FrozenServer::servers_ = nullptr;

// The limits divided by 10: the client gives a silent server up after 10.5 s.
constexpr const char* kDivisor = "10";

TEST_P(FrozenServer, AStationGivesUpAFrozenServerWithTheAlertAndTheNextStartCompletes) {
  const auto [engine, point] = GetParam();
  VELMO_REQUIRE_OWN_SERVERS(*servers_);
  auto values = servers_->environment();
  values["VELMOATUALIZA_TEST_LIMITS_DIVISOR"] = kDivisor;
  Environment switched(values);
  TestDatabase db(engine);
  VELMO_REQUIRE_DATABASE(db);
  TempDir record;
  ProductFolder folder(db);
  std::string message;
  ASSERT_TRUE(folder.install(&message)) << message;
  place_program_files(folder);
  place_completing_package(folder, record.path());
  const std::string waiting = std::string("Este registro 1 esta em uso por outro usuario") +
                              ", tente mais tarde. " + point.alias;
  {
    auto holder = std::make_unique<ClientSession>(db);
    ASSERT_TRUE(holder->run(engine_context(engine).hold_record_sql(db.name(), point.table, 1)))
        << holder->output();
    // The hooked launcher, which alone takes the divisor.
    auto first = folder.start({"ve180503.windows"}, nullptr, hooked_launcher_binary());
    ASSERT_TRUE(first->wait_for_output(waiting, 120)) << first->wait(1).transcript();
    servers_->freeze(engine);
    // The notice's 4 s, then one more attempt that the client gives up after 10.5 s; a run
    // still going after 60 s is killed and fails here.
    const RunOutcome outcome = first->wait(60);
    servers_->thaw(engine);
    EXPECT_EQ(outcome.status, 1) << outcome.transcript();
    EXPECT_TRUE(printed(outcome, first_alert_line(data::kServerSilent))) << outcome.transcript();
    EXPECT_FALSE(printed(outcome, kFormTitle)) << outcome.transcript();
    EXPECT_NE(read_file(folder / "sql1.log").find("the connection is given up"), std::string::npos)
        << read_file(folder / "sql1.log");
    EXPECT_TRUE(folder.has("ve180503.windows"));
  }
  // The holder gone and the server going again, the next start completes.
  const RunOutcome next = folder.launch({"ve180503.windows"});
  EXPECT_EQ(next.status, 0) << next.transcript();
  EXPECT_TRUE(next.showed(kSuccess)) << next.transcript();
}

INSTANTIATE_TEST_SUITE_P(
    EnginesAndPoints, FrozenServer,
    ::testing::Combine(::testing::ValuesIn(engines()),
                       ::testing::Values(FreezePoint{"Marker", "m001_dbf", "US"},
                                         FreezePoint{"Upkeep", "m226_dbf", "CG"})),
    [](const auto& instance) {
      return engine_name(std::get<0>(instance.param)) + std::get<1>(instance.param).name;
    });

// The launcher in an 80x25 pane; its exit status goes to `record`/status.
std::string launcher_in_terminal(const ProductFolder& folder, const fs::path& record) {
  const std::string script =
      "cd " + shell_quoted(folder.path().string()) +
      "; export LANG=C.UTF-8 LC_ALL=C.UTF-8 VELMOATUALIZA_CONF=" +
      shell_quoted(deployment_settings_file().string()) + server_environment() + "; " +
      shell_quoted(launcher_binary().string()) + " ve180503.windows; echo $? > " +
      shell_quoted(record.string()) + "/status; sleep 600";
  return "sh -c " + shell_quoted(script);
}

// The alert on the screen, then the run's end with status 1 once it is acknowledged.
void expect_alert_and_status_one(Tmux& tmux, const fs::path& record, const char* alert) {
  const std::string pane = tmux.wait_for(first_alert_line(alert), 60);
  EXPECT_NE(pane.find(first_alert_line(alert)), std::string::npos) << pane;
  EXPECT_EQ(pane.find("em uso por outro usuario"), std::string::npos) << pane;
  tmux.keys("Enter");
  const fs::path status = record / "status";
  for (int i = 0; i < 200 && read_file(status).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(read_file(status), "1\n");
}

// What the real terminal shows when the connection is lost.
class ServerStopsOnScreen : public ::testing::TestWithParam<Engine> {
 protected:
  TestDatabase db{GetParam()};
  TempDir record;
  void SetUp() override { VELMO_REQUIRE_DATABASE(db); }
};

TEST_P(ServerStopsOnScreen, ALostConnectionIsToldAsSuchNotAsARecordInUse) {
  ProductFolder folder(db);
  std::string message;
  ASSERT_TRUE(folder.install(&message)) << message;
  place_completing_package(folder, record.path());
  ClientSession holder(db);
  ASSERT_TRUE(holder.run(engine_context(GetParam()).hold_record_sql(db.name(), "m001_dbf", 1)))
      << holder.output();
  TempDir tmux_dir;
  Tmux tmux(tmux_dir.path(), launcher_in_terminal(folder, record.path()));
  const std::string seen = tmux.wait_for("em uso por outro usuario", 60);
  ASSERT_NE(seen.find("em uso por outro usuario"), std::string::npos) << seen;
  // The server ends the launcher's session (and the holder's) while the launcher waits.
  EXPECT_GE(engine_context(GetParam()).end_other_sessions(db), 1);
  expect_alert_and_status_one(tmux, record.path(), data::kConnectionLost);
  EXPECT_NE(read_file(folder / "sql1.log").find("stop:"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerStopsOnScreen, ::testing::ValuesIn(engines()),
                         engine_test_name);

// With the upkeep due on a database that `make_read_only` sets to take no changes, the server
// refuses the first change, and the operator reads why.
void an_upkeep_due_is_told_read_only(
    const TestDatabase& db, const std::function<void(const ProductFolder&)>& make_read_only) {
  TempDir record;
  ProductFolder folder(db);
  std::string message;
  ASSERT_TRUE(folder.install(&message)) << message;
  place_completing_package(folder, record.path());
  make_read_only(folder);
  TempDir tmux_dir;
  Tmux tmux(tmux_dir.path(), launcher_in_terminal(folder, record.path()));
  expect_alert_and_status_one(tmux, record.path(), data::kDatabaseReadOnly);
  EXPECT_TRUE(folder.has("ve180503.windows"));
  EXPECT_NE(read_file(folder / "sql1.log").find("read-only"), std::string::npos)
      << read_file(folder / "sql1.log");
}

TEST(ReadOnlyDatabase, AnUpkeepDueOnAReadOnlyDatabaseIsToldOnScreen) {
  TestDatabase db(Engine::PostgreSQL);
  VELMO_REQUIRE_DATABASE(db);
  an_upkeep_due_is_told_read_only(db, [&](const ProductFolder&) {
    db.sql("ALTER DATABASE " + db.name() + " SET default_transaction_read_only = on;\n");
  });
}

// MariaDB cannot set one database to take no changes, only the whole server, so it is a server
// of the test's own; the station's user has rights on its database only, since the server lets
// its administrators write all the same.
TEST(ReadOnlyDatabase, AnUpkeepDueOnAReadOnlyMariaDbServerIsToldOnScreen) {
  OwnServers servers(Engine::MariaDB);
  VELMO_REQUIRE_OWN_SERVERS(servers);
  Environment switched(servers.environment());
  TestDatabase db(Engine::MariaDB);
  VELMO_REQUIRE_DATABASE(db);
  an_upkeep_due_is_told_read_only(db, [&](const ProductFolder& folder) {
    const std::string user = "ro" + db.name().substr(2);
    const std::string password = "ReadOnly-pw2";
    db.sql(engine_context(Engine::MariaDB)
               .create_user_sql(db.name(), user, password, testing::UserRights::All));
    folder.write_velmo_ini(user, password);
    db.sql("SET GLOBAL read_only = ON;\n");
  });
}

// A MariaDB whose own connection limit is reached answers the greeting with "Too many
// connections" before TLS starts, which the client library reports as a failed TLS handshake:
// a herd on a server of the test's own, TLS on as the test servers have it, with room for ten.
TEST(ServerWideConnectionLimit, AHerdOfThirtyOnAMariaDbWithRoomForTenAllApplyTheirPackages) {
  OwnServers servers(Engine::MariaDB);
  VELMO_REQUIRE_OWN_SERVERS(servers);
  Environment switched(servers.environment());
  TestDatabase db(Engine::MariaDB);
  VELMO_REQUIRE_DATABASE(db);
  db.sql("SET GLOBAL max_connections = 10;\n");
  expect_herd_applies_every_package(db, db.user(), db.password(), 30, [&](const fs::path& log) {
    // Every session the server allows, its administrators' one more included.
    auto held = std::make_unique<sqldriver::Driver>(log);
    int sessions = 0;
    while (sessions < 20 && held->add_connection(db.type_code(), db.connection_string()) > 0)
      ++sessions;
    EXPECT_LT(sessions, 20) << "the server never refused a session";
    EXPECT_NE(read_file(log).find("Too many connections"), std::string::npos) << read_file(log);
    return held;
  });
}

}  // namespace
}  // namespace velmo::testing
