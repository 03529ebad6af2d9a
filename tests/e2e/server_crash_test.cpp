// A database server killed (kill -9) in the middle of a first start's table creation, on a
// throw-away server of the test's own: after a restart the next start of the real launcher
// completes, and the record counters of the tables it made hand out numbers after every
// record there.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "console/console.h"
#include "data/base_tables.h"
#include "e2e/e2e_support.h"
#include "e2e/own_servers.h"
#include "support/engine_context.h"
#include "support/test_run.h"
#include "versioning/version_control.h"

namespace velmo::testing {
namespace {

using Entries = std::map<std::string, std::string>;

bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // A zombie has died already; its parent has not looked yet.
  const auto close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) != "Z";
}

// The processes whose parent is `pid`.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pid) out.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

// One engine's server in a folder of the test's own, which the test may kill and start again;
// the environment points the test's clients and the launcher at it.
class OwnServer {
 public:
  explicit OwnServer(Engine engine) : engine_(engine) {
    const std::string which = engine == Engine::PostgreSQL ? "pg" : "my";
    // Without the second servers that have no TLS: nothing here uses them, and they would
    // double what each start costs.
    started_ = run_command("VELMO_DB_PLAIN=0 bash " + shell_quoted(script()) + " start " +
                           shell_quoted(dir().string()) + " " + which + " >/dev/null") == 0;
    std::ifstream env(dir() / "env");
    std::string line;
    while (std::getline(env, line)) {
      const auto eq = line.find('=');
      if (line.rfind("export ", 0) != 0 || eq == std::string::npos) continue;
      ::setenv(line.substr(7, eq - 7).c_str(), line.substr(eq + 1).c_str(), 1);
    }
  }
  ~OwnServer() {
    // The server's own account of a failed test goes with it.
    if (::testing::Test::HasFailure())
      run_command(
          "tail -n 30 " +
          shell_quoted((dir() / (engine_ == Engine::PostgreSQL ? "pg/server.log" : "my/server.log"))
                           .string()));
    run_command("bash " + shell_quoted(script()) + " stop " + shell_quoted(dir().string()) +
                " >/dev/null 2>&1");
  }
  OwnServer(const OwnServer&) = delete;
  OwnServer& operator=(const OwnServer&) = delete;

  bool started() const { return started_; }

  // A real kill -9 of the server's main process, then of what it had started, as a crash of the
  // machine's server would leave them; returns once they are gone.
  void kill_hard() {
    const pid_t main = server_pid();
    ASSERT_GT(main, 0);
    // Held still first, so that it starts nothing between the listing and the kill.
    ::kill(main, SIGSTOP);
    const std::vector<pid_t> children = children_of(main);
    ::kill(main, SIGKILL);
    for (pid_t child : children) ::kill(child, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto alive = [&] {
      if (process_alive(main)) return true;
      for (pid_t child : children)
        if (process_alive(child)) return true;
      return false;
    };
    while (alive() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(alive());
    // A dead server's lock file names a process that may linger as a zombie where nothing
    // reaps it, which PostgreSQL would take for a live server.
    if (engine_ == Engine::PostgreSQL) {
      fs::remove(dir() / "pg/data/postmaster.pid");
      for (const auto& entry : fs::directory_iterator(dir() / "pg"))
        if (entry.path().filename().string().ends_with(".lock")) fs::remove(entry.path());
    }
  }

  void restart() {
    const std::string which = engine_ == Engine::PostgreSQL ? "pg" : "my";
    ASSERT_EQ(run_command("bash " + shell_quoted(script()) + " restart " +
                          shell_quoted(dir().string()) + " " + which + " >/dev/null"),
              0);
  }

  // The folder of the server's data.
  fs::path data() const { return dir() / (engine_ == Engine::PostgreSQL ? "pg/data" : "my/data"); }

 private:
  static fs::path script() { return fs::path(VELMO_SOURCE_DIR) / "scripts" / "dbservers"; }
  fs::path dir() const { return folder_.path() / "servers"; }
  pid_t server_pid() const {
    std::ifstream pid_file(engine_ == Engine::PostgreSQL ? dir() / "pg/data/postmaster.pid"
                                                         : dir() / "my/mysqld.pid");
    long pid = 0;
    pid_file >> pid;
    return static_cast<pid_t>(pid);
  }

  Engine engine_;
  TempDir folder_;
  bool started_ = false;
};

// Where the first start is when the server dies: before the round trip whose statements read
// `marker`, or right after it.
struct KillPoint {
  std::string name;
  std::string marker;
  bool after;
};

const std::vector<KillPoint>& kill_points() {
  static const std::vector<KillPoint> points = {
      {"before m226 gets its fields", "ALTER TABLE", false},
      {"before m701 is made", "m701_dbf\" (", false},
      {"right after m701 and its counter are made", "m701_dbf\" (", true},
      {"before the first tag of m779 is built", "\"velmo_i_m779_dbf_", false},
  };
  return points;
}

class ServerCrash : public ::testing::TestWithParam<Engine> {
 protected:
  // A first start's version upkeep, in this process, with the server killed at `point`;
  // whether the point was reached.
  bool first_start_killed_at(const TestDatabase& db, OwnServer& server, const KillPoint& point) {
    TempDir folder;
    TestRun start(folder.path() / "sql1.log");
    EXPECT_TRUE(start.connect(db));
    start.run.settings.V_ESTACAO_OU_SERVIDOR = "S";
    bool killed = false, due = false;
    start.db.set_round_trip_hook([&](std::uint64_t, const std::vector<std::string>& sql) {
      if (killed) return;
      bool matches = false;
      for (const auto& s : sql) {
        // The markers are written in PostgreSQL's quoting; MariaDB's differs.
        std::string plain = s;
        for (char& c : plain)
          if (c == '`') c = '"';
        matches = matches || plain.find(point.marker) != std::string::npos;
      }
      if (due || (matches && !point.after)) {
        server.kill_hard();
        killed = true;
      } else if (matches) {
        due = true;
      }
    });
    try {
      versioning::CONFERIR_SE_TEM_OS_CAMPOS_DE_CONTROLE_DE_VERSOES_N_VERSAO(start.run, 0);
    } catch (...) {
      // The start gave up, or waited for an operator who is not there: either way it ends
      // here, as a launcher killed on the spot would.
    }
    return killed;
  }

  // The product's base tables, as the installation had them before this version.
  static void create_base_tables(const TestDatabase& db) {
    TempDir folder;
    sqldriver::Driver base(folder.path() / "sql1.log");
    ASSERT_GT(base.add_connection(db.type_code(), db.connection_string()), 0);
    data::create_base_tables(base);
  }

  // The launcher's next start with a package that completes.
  void next_start_completes(const TestDatabase& db, const std::string& what) {
    ProductFolder folder(db);
    folder.write_velmo_ini();
    TempDir record;
    folder.write("ve180503.windows",
                 version_package("ve180503.zip",
                                 {{"VelmoAtu.exe", stand_in_update_executable(
                                                       UpdateBehaviour::Completes, record.path())},
                                  {"ver180503.vel", "data"}},
                                 package_password_for("180503")));
    const RunOutcome outcome = folder.launch({"ve180503.windows"});
    const std::string account =
        outcome.transcript() + "--- sql1.log:\n" + read_file(folder / "sql1.log");
    EXPECT_EQ(outcome.status, 0) << what << "\n" << account;
    EXPECT_TRUE(outcome.showed(kSuccess)) << what << "\n" << account;
  }

  // Appends to `table` give numbers after every record it holds, and distinct ones.
  void counter_works(const TestDatabase& db, const std::string& table, const std::string& what) {
    TempDir folder;
    sqldriver::Driver driver(folder.path() / "sql1.log");
    ASSERT_GT(driver.add_connection(db.type_code(), db.connection_string()), 0) << what;
    ASSERT_TRUE(driver.open(table, "T", sqldriver::OpenMode::Shared)) << what;
    std::int64_t largest = 0;
    for (driver.go_top(); !driver.eof(); driver.skip()) largest = std::max(largest, driver.recno());
    std::int64_t previous = largest;
    for (int i = 0; i < 2; ++i) {
      ASSERT_NO_THROW(driver.append()) << what << "\n" << read_file(folder.path() / "sql1.log");
      EXPECT_GT(driver.recno(), previous) << what;
      previous = driver.recno();
      ASSERT_NO_THROW(driver.commit()) << what << "\n" << read_file(folder.path() / "sql1.log");
    }
  }
};

TEST_P(ServerCrash, KilledDuringTheFirstStartsCreationTheNextStartCompletes) {
  OwnServer server(GetParam());
  VELMO_REQUIRE_OWN_SERVERS(server);
  for (const auto& point : kill_points()) {
    SCOPED_TRACE(point.name);
    TestDatabase db(GetParam());
    VELMO_REQUIRE_DATABASE(db);
    create_base_tables(db);
    ASSERT_TRUE(first_start_killed_at(db, server, point));
    server.restart();
    if (HasFatalFailure()) return;
    next_start_completes(db, point.name);
    counter_works(db, "m701_dbf", point.name);
    counter_works(db, "m779_dbf", point.name);
  }
}

// What a crash in the middle of a table's creation leaves of its counter, made on purpose: the
// counter missing (the table is made by one statement and its counter by the next), and on
// MariaDB a sequence of the form earlier versions made without its one row (a sequence is
// written in more than one step), which the server cannot even drop once it has been asked for
// a number, and which crashes the server itself at a session's next statement once a look-up of
// the database's keys has opened it: the counter to be moved over is such a one.
// The damage is frozen by a kill -9 where the crash is what makes it; a sequence emptied and
// then killed may come back without its storage instead. The next start and the first append
// get on with it.
TEST_P(ServerCrash, CounterLeftHalfMadeIsMadeAgain) {
  OwnServer server(GetParam());
  VELMO_REQUIRE_OWN_SERVERS(server);
  const EngineContext& engine = engine_context(GetParam());
  const std::string sequence = "velmo_s_m701_dbf";
  struct Damage {
    std::string name;
    std::function<void(const TestDatabase&)> make;
    bool killed;
  };
  // An empty table of a sequence's columns lends the sequence its empty storage.
  auto empty_the_counter = [&](const TestDatabase& db) {
    db.sql(engine.earlier_counter_sql("m701_dbf", 1) +
           "CREATE TABLE velmo_empty (next_not_cached_value bigint(21) NOT NULL, minimum_value "
           "bigint(21) NOT NULL, maximum_value bigint(21) NOT NULL, start_value bigint(21) NOT "
           "NULL, increment bigint(21) NOT NULL, cache_size bigint(21) unsigned NOT NULL, "
           "cycle_option tinyint(1) unsigned NOT NULL, cycle_count bigint(21) NOT NULL);\nALTER "
           "TABLE " +
           sequence + " DISCARD TABLESPACE;\n");
    ClientSession session(db);
    ASSERT_TRUE(session.run("FLUSH TABLES velmo_empty FOR EXPORT;")) << session.output();
    const fs::path folder = server.data() / db.name();
    fs::copy_file(folder / "velmo_empty.ibd", folder / (sequence + ".ibd"));
    ASSERT_TRUE(session.run("UNLOCK TABLES;")) << session.output();
    // The import fails on the sequence's missing row, which ends this batch.
    db.sql("ALTER TABLE " + sequence + " IMPORT TABLESPACE;\n");
    // Nothing of the sequence kept in the server's memory either, as after a restart.
    db.sql("FLUSH TABLES;\n");
  };
  std::vector<Damage> damages = {
      {"counter missing",
       [&](const TestDatabase& db) { db.sql(engine.drop_counter_sql("m701_dbf")); }, true},
  };
  if (!engine.counters_are_sequences()) {
    damages.push_back({"earlier counter without its row", empty_the_counter, false});
    damages.push_back({"earlier counter emptied, then the server killed", empty_the_counter, true});
  }
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    TestDatabase db(GetParam());
    VELMO_REQUIRE_DATABASE(db);
    create_base_tables(db);
    next_start_completes(db, "first start");
    {
      // Records made before the crash: the counter must go on after them.
      TempDir folder;
      sqldriver::Driver driver(folder.path() / "sql1.log");
      ASSERT_GT(driver.add_connection(db.type_code(), db.connection_string()), 0);
      ASSERT_TRUE(driver.open("m701_dbf", "AH1", sqldriver::OpenMode::Shared));
      for (int i = 0; i < 3; ++i) driver.append();
      driver.close("AH1");
    }
    damage.make(db);
    if (HasFatalFailure()) return;
    if (damage.killed) {
      server.kill_hard();
      server.restart();
      if (HasFatalFailure()) return;
    }
    next_start_completes(db, damage.name);
    counter_works(db, "m701_dbf", damage.name);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerCrash, ::testing::ValuesIn(engines()), engine_test_name);

}  // namespace
}  // namespace velmo::testing
