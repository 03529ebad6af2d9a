// The MySQL family's servers as the launcher meets them: what it sends to a MariaDB is what a
// MySQL runs too, read from the server's own log of every statement, and a server older than
// those it serves is refused at connect, before anything of the upkeep, with an alert rather
// than the configuration form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "data/server_connect.h"
#include "e2e/e2e_support.h"
#include "e2e/own_servers.h"
#include "support/engine_context.h"

namespace velmo::testing {
namespace {

using testing::Engine;

constexpr const char* kFormTitle = "Criacao do Arquivo de Configuracao velmo.ini";

bool printed(const RunOutcome& outcome, const std::string& text) {
  for (const auto& line : outcome.lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// MySQL has no sequences and no SET STATEMENT: a first and a warm start, and the tool that made
// the base tables before them, send neither, nor any other form of MariaDB's alone that they
// used to send.
TEST(MySqlFamily, AFirstAndAWarmStartOnMariaDbSendNoSequenceAndNoSetStatement) {
  OwnServers servers(Engine::MariaDB);
  VELMO_REQUIRE_OWN_SERVERS(servers);
  Environment switched(servers.environment());
  TestDatabase db(Engine::MariaDB);
  VELMO_REQUIRE_DATABASE(db);
  const fs::path general_log = servers.folder() / "my" / "general.log";
  db.sql("SET GLOBAL log_output = 'FILE';\nSET GLOBAL general_log_file = '" + general_log.string() +
         "';\nSET GLOBAL general_log = ON;\n");

  ProductFolder folder(db);
  std::string message;
  ASSERT_TRUE(folder.install(&message)) << message << folder.sql_log();
  // Program files to stamp: the first start appends their records.
  for (const char* name : {"vcolinux", "velmo005", "velmo005.exe", "VelmoWin.EXE", "rorazevi.exe",
                           "velmo001.exe", "velmo003.exe"})
    folder.write(name, std::string(name) + " program\n");
  for (const char* start : {"first", "warm"}) {
    const RunOutcome outcome = folder.launch({});
    EXPECT_EQ(outcome.status, 0) << start << "\n" << outcome.transcript() << folder.sql_log();
  }
  db.sql("SET GLOBAL general_log = OFF;\n");

  const std::string sent = lower(read_file(general_log));
  // The log holds the starts: their counters were moved on, their structure changes bounded.
  EXPECT_NE(sent.find("last_insert_id(last_value + 1)"), std::string::npos);
  EXPECT_NE(sent.find("set session max_statement_time = 90.000"), std::string::npos);
  // Nor IF [NOT] EXISTS on a column or an index, which MySQL does not have either.
  for (const char* word :
       {"sequence", "nextval", "setval", "next_not_cached_value", "lastval", "set statement",
        "column if not exists", "index if not exists", "column if exists", "index if exists"})
    EXPECT_EQ(sent.find(word), std::string::npos) << word;
  EXPECT_EQ(folder.sql_log(), "");
}

// A database made by an earlier version, whose counters are MariaDB sequences that have given
// numbers past their tables' records (to records not written yet): one start moves them all
// over, each going on after the last number its sequence gave.
TEST(MySqlFamily, CountersThatAreStillSequencesAreMovedOverByOneStartLosingNoNumber) {
  TestDatabase db(Engine::MariaDB);
  VELMO_REQUIRE_DATABASE(db);
  const EngineContext& engine = engine_context(Engine::MariaDB);
  ProductFolder folder(db);
  std::string message;
  ASSERT_TRUE(folder.install(&message)) << message << folder.sql_log();
  std::map<std::string, std::int64_t> given;
  const std::string rows = db.sql("SELECT table_name, last_value FROM velmo_driver_counters;\n");
  for (std::size_t at = 0, end; at < rows.size(); at = end + 1) {
    end = rows.find('\n', at);
    const std::string row = rows.substr(at, end - at);
    const std::size_t tab = row.find('\t');
    if (tab == std::string::npos) continue;
    given[row.substr(0, tab)] = std::stoll(row.substr(tab + 1)) + 50;
  }
  ASSERT_FALSE(given.empty()) << rows;
  for (const auto& [table, last] : given) db.sql(engine.earlier_counter_sql(table, last + 1));
  ASSERT_EQ(engine.count_sequences(db), static_cast<int>(given.size()));

  const RunOutcome outcome = folder.launch({});
  EXPECT_EQ(outcome.status, 0) << outcome.transcript() << folder.sql_log();
  EXPECT_EQ(engine.count_sequences(db), 0);
  for (const auto& [table, last] : given) {
    SCOPED_TRACE(table);
    const std::string now = db.sql(
        "SELECT last_value FROM velmo_driver_counters WHERE table_name = '" + table + "';\n");
    ASSERT_FALSE(now.empty());
    EXPECT_GE(std::stoll(now), last);
  }
  EXPECT_NE(folder.sql_log().find("moved over from the earlier form"), std::string::npos)
      << folder.sql_log();
}

// A MySQL older than 5.7 and a MariaDB older than 10.2, as real servers that give those
// versions: the launcher stops at connect with the alert and says in sql1.log which server it
// found; velmo.ini stays as it was and nothing reaches the database.
TEST(MySqlFamily, AServerTooOldStopsAtConnectWithAnAlertAndNoForm) {
  struct Case {
    std::string version, logged;
  };
  const std::vector<Case> cases = {
      {"5.6.51", "the server is MySQL 5.6.51, older than MySQL 5.7"},
      {"10.1.48-MariaDB", "older than MariaDB 10.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    OwnServers servers(Engine::MariaDB, "--version=" + c.version);
    VELMO_REQUIRE_OWN_SERVERS(servers);
    Environment switched(servers.environment());
    TestDatabase db(Engine::MariaDB);
    VELMO_REQUIRE_DATABASE(db);
    ProductFolder folder(db);
    folder.write_velmo_ini();
    const std::string ini = read_file(folder / "velmo.ini");

    const RunOutcome outcome = folder.launch({});
    EXPECT_EQ(outcome.status, 1) << outcome.transcript();
    const std::string alert = data::kServerUnsupported;
    EXPECT_TRUE(printed(outcome, alert.substr(0, alert.find(';')))) << outcome.transcript();
    EXPECT_FALSE(outcome.showed(kFormTitle)) << outcome.transcript();
    EXPECT_FALSE(outcome.showed(kRefused)) << outcome.transcript();
    EXPECT_EQ(read_file(folder / "velmo.ini"), ini);
    const std::string log = folder.sql_log();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_NE(log.find(c.version), std::string::npos) << log;
    EXPECT_EQ(db.sql("SELECT count(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                     "DATABASE();\n"),
              "0\n");
  }
}

}  // namespace
}  // namespace velmo::testing
