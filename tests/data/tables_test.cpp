// Opening tables: the fixed list of start-up, the catalog-driven opening with its index
// tags and progress messages, the stops, waiting out other stations, and record locks.
#include "data/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/base_tables.h"
#include "data/catalog.h"
#include "data/text.h"
#include "data_fixture.h"

namespace velmo::data {
namespace {

using sqldriver::FieldDef;
using sqldriver::FieldList;
using velmo::testing::DataTest;
using velmo::testing::Engine;

using sqldriver::OpenMode;
using namespace std::chrono_literals;

// Every test here runs once per database engine. The driver, the recorded footers, the scripted
// keys and the clock come from DataTest; this class adds only what several tests share.
class TablesTest : public DataTest {
 protected:
  // Appends `count` records to an existing table.
  void append_records(const std::string& table, int count) {
    // The work goes through an alias of its own, which is closed at the end so that no open area
    // stays behind. A failed assertion leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(driver.open(table, "SETUP", OpenMode::Shared));
    for (int i = 0; i < count; ++i) driver.append();
    driver.commit();
    driver.close("SETUP");
  }
  // Matches the whole text, counted over everything recorded since the footers were last cleared,
  // so a notice that names another table or alias is not counted.
  int count_footers(const std::string& text) const {
    return static_cast<int>(std::count(backend.footers.begin(), backend.footers.end(), text));
  }
};

TEST_P(TablesTest, FixedListOpensEachTableAndSelectsItAgainWithItsPositionRule) {
  create_base_tables(driver);
  // The loops below step from record 1 to record 2 and check that they got there, so these base
  // tables each get one more record; the three tables made next start with two.
  for (const char* table : {"m001_dbf", "m226_dbf", "m3261_dbf", "m326_dbf", "m222_dbf"}) {
    append_records(table, 1);
  }
  make_table("m229_dbf", {{"C001", 'C', 3}}, 2);
  make_table("m701_dbf", {{"C001", 'C', 3}, {"C262", 'D', 8}}, 2);
  make_table("m779_dbf", {{"C452", 'C', 8}, {"C451", 'D', 8}}, 2);

  struct Case {
    const char* alias;
    const char* asked;  // as a caller may write it
    const char* table;
    // What a repeated call does to the position: true goes back to record 1, false keeps the
    // record the caller was on.
    bool first_record;
  };
  const std::vector<Case> cases{
      {"CG", "cg", "m226_dbf", true},    {"CG1", "Cg1", "m326_dbf", true},
      {"CG2", "cg2", "m3261_dbf", true}, {"US", "us", "m001_dbf", true},
      {"UN", "UN", "m222_dbf", true},    {"OS", "os", "m229_dbf", false},
      {"AH1", "ah1", "m701_dbf", false}, {"AO9", "Ao9", "m779_dbf", true},
  };
  // On the first pass no alias is open yet, so each call must open its table, return true and
  // stand on record 1, whatever the letter case of the request.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alias);
    EXPECT_TRUE(G_CALLEXE_ABRE(run, c.asked));
    EXPECT_EQ(driver.current_alias(), c.alias);
    EXPECT_EQ(driver.current_table(), c.table);
    EXPECT_EQ(driver.recno(), 1);
    driver.skip();  // leave it on its second record
    ASSERT_EQ(driver.recno(), 2);
  }
  // All eight are open now and stand on record 2. False means the alias was only selected again:
  // US goes back to record 1, while OS stays on 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alias);
    EXPECT_FALSE(G_CALLEXE_ABRE(run, c.asked));
    EXPECT_EQ(driver.current_alias(), c.alias);
    EXPECT_EQ(driver.recno(), c.first_record ? 1 : 2);
  }
  // The loop left AO9 selected, and a field is read from the current alias, so US has to be
  // selected again first.
  G_CALLEXE_ABRE(run, "US");
  EXPECT_EQ(driver.get("C001"), "VEL");
}

TEST_P(TablesTest, FixedListNeverCreatesAMissingBag) {
  // The table is made here without any tag, so a tag or bag found after the opening could only
  // come from the call under test.
  make_table("m001_dbf", {{"C001", 'C', 3}, {"C002", 'C', 40}, {"C004", 'C', 10}}, 1);
  EXPECT_TRUE(G_CALLEXE_ABRE(run, "US"));
  EXPECT_TRUE(driver.is_open("US"));
  EXPECT_FALSE(driver.index_exists("m001_dbf_x"));
  EXPECT_TRUE(driver.list_indexes("m001_dbf").empty());
}

TEST_P(TablesTest, AliasOutsideTheFixedListStopsTheRun) {
  EXPECT_EQ(stop_status([&] { G_CALLEXE_ABRE(run, "vd"); }), 1);
  EXPECT_TRUE(footer_shown("nao preparado para o alias VD em \"g_callexe_abre()\""));
}

TEST_P(TablesTest, ActiveUsersHeldByAnotherStationEndTheRun) {
  make_table("m701_dbf", {{"C001", 'C', 3}});
  auto other = other_station();
  ASSERT_TRUE(other->open("m701_dbf", "AH1", OpenMode::Exclusive));
  // The other station never lets go in this test, so an opening that waited would not return. This
  // alias ends the run instead, with status 0, where an alias outside the list gives 1.
  EXPECT_EQ(stop_status([&] { G_CALLEXE_ABRE(run, "AH1"); }), 0);
  EXPECT_TRUE(
      footer_shown("Nao Conseguiu Executar, Tem Usuario no Sistema, ou Reinicie o Servidor"));
  EXPECT_FALSE(driver.is_open("AH1"));
}

// Another station's exclusive use (a structure change) is waited out, one notice per
// attempt, each attempt paced by the notice's full wait on the clock.
TEST_P(TablesTest, SharedOpenWaitsWhileAnotherStationHoldsTheTableExclusively) {
  make_table("m226_dbf", {{"C120", 'C', 40}}, 1);
  make_table("m326_dbf", {{"C1202", 'C', 20}}, 1);
  struct Case {
    const char* alias;
    const char* table;
    // Both entry points, the fixed list and the catalog, go through the same checks, so each case
    // carries its own call.
    std::function<void()> open;
  };
  const std::vector<Case> cases{
      {"CG", "m226_dbf", [&] { G_CALLEXE_ABRE(run, "CG"); }},
      {"CG1", "m326_dbf", [&] { ABRIR_ARQ(run, "CG1", "S", "N", "N"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alias);
    auto other = other_station();
    ASSERT_TRUE(other->open(c.table, "HOLD", OpenMode::Exclusive));
    keys.reads = 0;
    // Each notice reads the keyboard once. Attempts 1, 2 and 3 are refused, the hold is dropped
    // during the third notice's wait, and attempt 4 opens the table: three notices in all.
    keys.before_read = [&](int reads) {
      if (reads == 3) other->close("HOLD");
    };
    // The clock's total keeps growing from case to case, so only the difference counts: three
    // notices of 4000 ms make at least 12000 ms.
    const auto slept_before = clock.slept();
    c.open();
    // The hook refers to this round's other station, which is gone when the round ends, so it must
    // not stay installed.
    keys.before_read = nullptr;
    EXPECT_TRUE(driver.is_open(c.alias));
    EXPECT_EQ(driver.current_alias(), c.alias);
    const std::string notice = std::string("O arquivo ") + c.table +
                               " esta em uso exclusivo por outro usuario, aguarde. " + c.alias;
    EXPECT_EQ(count_footers(notice), 3);
    EXPECT_GE(clock.slept() - slept_before, 3 * 4000ms);
  }
}

TEST_P(TablesTest, OpenThatFailsForAnotherReasonAlertsAndStops) {
  keys.scripted.push(console::Key::of(console::Key::Kind::Enter));  // closes the alert
  EXPECT_EQ(stop_status([&] { G_CALLEXE_ABRE(run, "AO9"); }), 1);
  EXPECT_TRUE(alert_shown("Nao encontrou o arquivo m779_dbf (AO9)"));
  EXPECT_FALSE(driver.is_open("AO9"));
}

TEST_P(TablesTest, OpenOnALostConnectionAlertsAndStops) {
  create_base_tables(driver);
  // At least one session must really have been ended, or the opening below would succeed and prove
  // nothing about a lost connection.
  ASSERT_GT(engine().end_other_sessions(database), 0);
  keys.scripted.push(console::Key::of(console::Key::Kind::Enter));  // closes the alert
  EXPECT_EQ(stop_status([&] { G_CALLEXE_ABRE(run, "US"); }), 1);
  // The connection is what failed, not the table: the alert says so.
  EXPECT_TRUE(alert_shown("Perdeu a conexao com o Banco de Dados olhe o sql1.log"));
  EXPECT_FALSE(alert_shown("Nao conseguiu abrir o arquivo m001_dbf (US) olhe o sql1.log"));
  EXPECT_FALSE(velmo::testing::read_file(folder.path() / "sql1.log").empty());
}

TEST_P(TablesTest, RebuildCreatesTheCatalogTagsOnceWithProgressMessages) {
  make_table("m779_dbf", {{"C452", 'C', 8}, {"C451", 'D', 8}});
  ABRIR_ARQ(run, "ao9", "N", "S", "S");
  EXPECT_TRUE(driver.is_open("AO9"));
  EXPECT_EQ(driver.current_alias(), "AO9");
  EXPECT_EQ(driver.list_indexes("m779_dbf"), std::vector<std::string>{"01"});
  EXPECT_TRUE(driver.index_exists("m779_dbf_x"));
  // The counter is raised before each message is shown. From 1, the opening note carries 2 and the
  // single index carries 3, which is also the value left in WSEQUE.
  EXPECT_EQ(backend.footers, (std::vector<std::string>{"Espere, abrindo o arquivo 2",
                                                       "Espere, criando o indice 3"}));
  EXPECT_EQ(run.settings.WSEQUE, 3);

  // The bag outlives the closing of the table. The second call finds tag 01 and builds nothing, so
  // only the opening note is shown and the counter goes from 3 to 4.
  driver.close("AO9");
  ABRIR_ARQ(run, "AO9", "N", "S", "S");
  EXPECT_TRUE(driver.is_open("AO9"));
  EXPECT_EQ(driver.list_indexes("m779_dbf"), std::vector<std::string>{"01"});
  EXPECT_EQ(backend.footers.back(), "Espere, abrindo o arquivo 4");
  EXPECT_EQ(run.settings.WSEQUE, 4);
}

TEST_P(TablesTest, ProgressMessagesFollowTheCallerUnlessTheRowAlwaysShowsThem) {
  make_table("m779_dbf", {{"C452", 'C', 8}, {"C451", 'D', 8}});
  make_table("m2261_dbf", {{"C001", 'C', 3}});
  struct Case {
    const char* alias;
    const char* open_for_use;
    const char* messages;
    std::vector<std::string> shown;
  };
  // The order matters: the tables are made once, before the loop, so the index of AO9 is missing
  // only in the first case. The later AO9 case finds it built and has the messages turned off.
  const std::vector<Case> cases{
      {"AO9", "S", "S", {"Espere, criando o indice 2"}},  // opened for use: no opening note
      {"AO9", "N", "N", {}},
      {"CG5", "N", "N", {"Espere, abrindo o arquivo 2"}},  // a row that always shows them
      {"CG5", "S", "N", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.alias) + " " + c.open_for_use + c.messages);
    backend.footers.clear();
    // Each case starts again from 1, so its first message carries 2 and the counter ends at 1 plus
    // the number of messages shown.
    run.settings.WSEQUE = 1;
    ABRIR_ARQ(run, c.alias, c.open_for_use, "S", c.messages);
    EXPECT_EQ(backend.footers, c.shown);
    EXPECT_EQ(run.settings.WSEQUE, 1 + static_cast<int>(c.shown.size()));
    driver.close(c.alias);
  }
}

// A sample of rows: keys with functions, blanks around "+", numeric fields, an exclusive
// internal-number table.
TEST_P(TablesTest, CatalogRowsOpenWithTheirTagsAndOpenMode) {
  struct Case {
    const char* alias;
    const char* table;
    FieldList fields;
  };
  const std::vector<Case> cases{
      {"US", "m001_dbf", {{"C001", 'C', 3}, {"C002", 'C', 40}, {"C004", 'C', 10}}},
      {"DP", "m292_dbf", {{"C311", 'C', 3}, {"C312", 'N', 3}}},
      {"AI9", "m719_dbf", {{"C042_036", 'C', 14}, {"C012_FOR", 'C', 14}, {"C012", 'C', 14}}},
      {"R4",
       "m544_dbf",
       {{"C123", 'C', 3},
        {"C211", 'C', 3},
        {"C212", 'C', 3},
        {"C324", 'C', 3},
        {"C217", 'C', 3},
        {"C213", 'D', 8},
        {"C214", 'C', 3}}},
      {"_NV_MV", "m230mv_dbf", {{"C999", 'C', 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alias);
    make_table(c.table, c.fields, 2);
    // The expected number of tags and the open mode are taken from the catalog row itself, so the
    // checks follow the catalog when a row changes.
    const auto* row = find_by_alias(c.alias);
    ASSERT_NE(row, nullptr);
    ABRIR_ARQ(run, c.alias, "N", "S", "N");
    EXPECT_EQ(driver.current_alias(), c.alias);
    EXPECT_EQ(driver.list_indexes(c.table).size(), row->index_keys.size());

    auto other = other_station();
    // The open mode is seen from outside: while this station has the table open, another one can
    // share it only if the row is not exclusive. The probe is closed again before the table is
    // reopened.
    EXPECT_EQ(static_cast<bool>(other->open(c.table, "PEEK", OpenMode::Shared)), !row->exclusive);
    other->close_all();

    driver.close(c.alias);
    ABRIR_ARQ(run, c.alias, "S", "N", "N");  // the bag exists now: attached, nothing built
    EXPECT_TRUE(driver.is_open(c.alias));
    EXPECT_EQ(driver.list_indexes(c.table).size(), row->index_keys.size());
    driver.close(c.alias);
  }
}

// CL's fourth key calls a routine of the product's other programs that this system lacks.
TEST_P(TablesTest, RefusedTagIsToldAndTheTableStaysOpenWithTheOthers) {
  make_table("m216_dbf", {{"C036", 'C', 6},
                          {"C114", 'C', 40},
                          {"C124", 'C', 14},
                          {"C374", 'C', 10},
                          {"C118", 'C', 8},
                          {"C406", 'C', 8}});
  ABRIR_ARQ(run, "CL", "N", "S", "N");
  EXPECT_TRUE(driver.is_open("CL"));
  // A refused tag leaves a gap: 05 and 06 are still built after the failure and keep their own
  // numbers.
  EXPECT_EQ(driver.list_indexes("m216_dbf"),
            (std::vector<std::string>{"01", "02", "03", "05", "06"}));
  // The caller asked for no messages, and none about progress appear, but the refusal is shown all
  // the same.
  EXPECT_EQ(backend.footers,
            std::vector<std::string>{"Nao conseguiu criar o indice 04 do arquivo m216_dbf, olhe o "
                                     "sql1.log"});
}

TEST_P(TablesTest, MissingCatalogTableWaitsForAKeyAndTakesTheGuardStop) {
  // The keys are used in this order: the first ends the wait after the footer note, the second
  // closes the alert. The check for nothing pending shows that both stops were really reached.
  keys.scripted.push(console::Key::character('x'));                 // the wait after the note
  keys.scripted.push(console::Key::of(console::Key::Kind::Enter));  // closes the alert
  EXPECT_EQ(stop_status([&] { ABRIR_ARQ(run, "AO9", "N", "S", "N"); }), 1);
  EXPECT_TRUE(footer_shown("Nao encontrou o arquivo m779_dbf"));
  EXPECT_TRUE(tone_sounded(900, 15));
  EXPECT_TRUE(alert_shown("\"g_fim()\" nao pode ser usado em callexe"));
  EXPECT_EQ(keys.scripted.pending(), 0u);
  EXPECT_FALSE(driver.is_open("AO9"));
}

TEST_P(TablesTest, AliasNotInTheCatalogStopsTheRun) {
  // The second alias ends in a blank, which is not trimmed: it stays part of the name and shows
  // before the closing quote in the message.
  for (const char* alias : {"zzz", "CG2 "}) {
    SCOPED_TRACE(alias);
    EXPECT_EQ(stop_status([&] { ABRIR_ARQ(run, alias, "S", "N", "N"); }), 1);
    EXPECT_TRUE(
        footer_shown("Nao acho o alias em abrir_arq \"" + to_upper(alias) + "\" em abrir_arq"));
  }
}

// The caller's loop around G_EM_USO: one notice per refused attempt, each one waiting the
// notice's full time, until the other station lets the record go.
TEST_P(TablesTest, RecordHeldByAnotherStationIsRetriedUntilReleased) {
  make_table("m226_dbf", {{"C120", 'C', 40}}, 1);
  auto other = other_station();
  ASSERT_TRUE(other->open("m226_dbf", "CG", OpenMode::Shared));
  // The lock falls on the other station's current record, the table's only one, so both stations
  // compete for record 1.
  ASSERT_TRUE(other->lock());

  ASSERT_TRUE(G_CALLEXE_ABRE(run, "CG"));
  int refused = 0;
  for (;;) {
    // Taken again on every round, so that each refused attempt has to wait its own 4000 ms and a
    // long wait cannot make up for a short one.
    const auto before = clock.slept();
    // True means the record was refused. False means this station now has the lock, so the loop
    // ends before the check of the wait.
    if (!G_EM_USO(run)) break;
    ++refused;
    EXPECT_GE(clock.slept() - before, 4000ms);
    if (refused == 3) other->unlock();
    // A release that went unnoticed would keep the loop going for ever; this ends the test at the
    // tenth refusal.
    ASSERT_LT(refused, 10);
  }
  EXPECT_EQ(refused, 3);
  EXPECT_EQ(count_footers("Este registro 1 esta em uso por outro usuario, tente mais tarde. CG"),
            3);

  // G_EM_USO does more than look: when it returns false it has taken the lock, so the other
  // station is refused until G_DESTRAVA gives the record back.
  EXPECT_FALSE(other->lock());  // this station holds it now
  G_DESTRAVA(run);
  EXPECT_TRUE(other->lock());
}

INSTANTIATE_TEST_SUITE_P(Engines, TablesTest, ::testing::ValuesIn(velmo::testing::engines()),
                         velmo::testing::engine_test_name);

}  // namespace
}  // namespace velmo::data
