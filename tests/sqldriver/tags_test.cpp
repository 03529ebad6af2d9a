// Index bags and tags on both engines: registered for every station, real indexes kept by the
// server whose order is the key's order, refused keys, and stations creating at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <latch>
#include <map>
#include <thread>

#include "data/sqldriver/key_expression.h"
#include "data/sqldriver/names.h"
#include "driver_fixture.h"

namespace velmo::sqldriver {
namespace {

using velmo::testing::DriverTest;
using velmo::testing::engine_test_name;
using velmo::testing::engines;

// Checks index tags by working out each record order twice and comparing the results. The fixture
// supplies both sides: server_orders has the engine sort through the real index, while
// client_order walks the open table and sorts keys evaluated from the key text. Other tests make
// tags through one driver and look at them through a second station, so the answers must come from
// the database. The last test sets several drivers racing in threads, and a PostgreSQL suite
// follows an index through a change of the key functions.
class Tags : public DriverTest {
 protected:
  // For each tag, the record numbers in the order of its index as the server sorts them,
  // one line per tag.
  std::vector<std::string> server_orders(const std::string& table, const std::string& bag,
                                         const std::vector<std::string>& tags) {
    std::vector<std::string> orders;
    for (const auto& tag : tags) {
      // The index name takes in the table, the bag and the tag, but the key column name only the
      // bag and the tag.
      orders.push_back(engine().rows_in_key_order(db(), table, index_name(table, bag, tag),
                                                  key_column_name(bag, tag)));
    }
    return orders;
  }

  // The same order computed in the client from the key language.
  std::string client_order(const std::string& key) {
    const KeyExpression expression = KeyExpression::parse(key);
    std::vector<std::pair<std::string, std::int64_t>> keys;
    // The walk moves the driver and leaves it at the end of the table, so a caller that needs a
    // current record must position again.
    for (driver().go_top(); !driver().eof(); driver().skip()) {
      keys.emplace_back(expression.evaluate([&](std::string_view f) { return driver().get(f); },
                                            driver().recno()),
                        driver().recno());
    }
    // Pairs compare by key bytes first, then by record number. Capitals therefore come before
    // small letters ("ABD" before "abc"), and equal keys still have one defined order that the
    // server has to match.
    std::sort(keys.begin(), keys.end());
    std::string out;
    for (const auto& k : keys) out += (out.empty() ? "" : " ") + std::to_string(k.second);
    return out;
  }
};

TEST_P(Tags, IndexOrderIsTheKeyOrder) {
  driver().create_table("m208_dbf", {{"C001", 'C', 6, 0, 0},
                                     {"C002", 'D', 8, 0, 0},
                                     {"C003", 'N', 8, 2, 0},
                                     {"C004", 'C', 3, 0, 0}});
  ASSERT_TRUE(driver().open("m208_dbf", "VD", OpenMode::Shared));
  // A key's position gives its tag name: index 0 becomes "01" and index 8 "09". A tenth key would
  // become "010", and the loop that rebuilds the names below must keep the same rule.
  const std::vector<std::string> keys = {"C001",
                                         "upper(c001)",
                                         "C004+DTOS(C002)",
                                         "DESCEND(DTOS(C002))+C001",
                                         "STR(C003,8,2)+C001",
                                         "strzero(c003,8,2)",
                                         "LEFT(C001,3)+STR(RECNO(),5)",
                                         "descend(str(recno()))",
                                         "c004 + upper(c001)"};
  // Tags made on the empty table: every record below reaches them through the server.
  for (std::size_t i = 0; i < keys.size(); ++i)
    ASSERT_TRUE(driver().create_tag("m208_dbf_x", "0" + std::to_string(i + 1), keys[i]))
        << keys[i] << "\n"
        << log();

  // The rows mix letter case, blank dates, negative numbers and blank text. The first and fourth
  // agree in C002, C003 and C004, so "C004+DTOS(C002)" gives both "B  20240105" and only the
  // record number separates them.
  const std::vector<std::array<std::string, 4>> rows = {
      {"abc", "20240105", "12.5", "B"},   {"ABD", "", "-3", "a"},
      {"", "19991231", "0", "B"},         {"abc", "20240105", "12.5", "B"},
      {"Zeta", "20000101", "-12.75", ""}, {"zeta", "", "999.99", "a"},
      {"b c", "20240229", "7", "AA"},     {"a", "20240105", "-0.01", "b"}};
  for (const auto& r : rows) {
    driver().append();
    driver().put("C001", r[0]);
    driver().put("C002", r[1]);
    driver().put("C003", r[2]);
    driver().put("C004", r[3]);
  }
  driver().go_top();
  driver().put("C001", "mmm");  // a change after the insert reaches the index too
  // The server's order is read through db(), not through this driver, so the change has to be
  // written before the comparison.
  driver().commit();

  std::vector<std::string> tags;
  for (std::size_t i = 0; i < keys.size(); ++i) tags.push_back("0" + std::to_string(i + 1));
  const std::vector<std::string> server = server_orders("m208_dbf", "m208_dbf_x", tags);
  // Stops the test here on a mismatch, because the loop below indexes both lists by the same i.
  ASSERT_EQ(server.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(server[i], client_order(keys[i])) << keys[i];
}

TEST_P(Tags, TagsAreRegisteredForEveryStation) {
  driver().create_table("m779_dbf", {{"C451", 'D', 8, 0, 0}, {"C452", 'C', 4, 0, 0}});
  EXPECT_FALSE(driver().index_exists("m779_dbf_x"));  // before any tag of the database
  EXPECT_TRUE(driver().list_indexes("m779_dbf").empty());
  // create_tag is given a bag, a tag and a key but no table, so the table must be open first.
  ASSERT_TRUE(driver().open("m779_dbf", "AO9", OpenMode::Shared));
  ASSERT_TRUE(driver().create_tag("m779_dbf_x", "01", "dtos(c451)+c452"));
  ASSERT_TRUE(driver().create_tag("m779_dbf_x", "01", "dtos(c451)+c452"));  // again: no change

  auto other = station("other.log");
  EXPECT_TRUE(other->index_exists("m779_dbf_x"));
  EXPECT_TRUE(other->name_exists("m779_dbf_x"));
  EXPECT_FALSE(other->index_exists("m001_dbf_x"));
  // A single "01" also shows that creating the tag twice registered it once.
  EXPECT_EQ(other->list_indexes("m779_dbf"), std::vector<std::string>{"01"});
  EXPECT_TRUE(other->list_indexes("m001_dbf").empty());
  ASSERT_TRUE(other->open("m779_dbf", "AO9", OpenMode::Shared));
  EXPECT_TRUE(other->attach_bag("m779_dbf_x"));
  // A bag that no tag was made in is answered with false, even while a table is open.
  EXPECT_FALSE(other->attach_bag("m001_dbf_x"));
}

TEST_P(Tags, KeysTheLanguageCannotSayAreRefusedAndOthersStillBuild) {
  driver().create_table("m216_dbf", {{"C036", 'C', 6, 0, 1},
                                     {"C374", 'C', 10, 0, 0},
                                     {"C118", 'C', 4, 0, 0},
                                     {"C200", 'M', 10, 0, 0}});
  ASSERT_TRUE(driver().open("m216_dbf", "CL", OpenMode::Shared));
  EXPECT_TRUE(driver().create_tag("m216_dbf_x", "01", "C036"));
  EXPECT_FALSE(driver().create_tag("m216_dbf_x", "04", "m2921DD(C374)"));
  EXPECT_FALSE(driver().create_tag("m216_dbf_x", "06", "C999"));   // no such field
  EXPECT_FALSE(driver().create_tag("m216_dbf_x", "07", "C036+"));  // unparsable
  EXPECT_FALSE(driver().create_tag("m216_dbf_x", "08", "C200"));   // memo
  EXPECT_FALSE(driver().create_tag("m216_dbf_x", "0;9", "C036"));  // not a tag name
  // This valid tag comes after the refusals on purpose: a refused key must leave the driver and
  // its connection able to build the next one.
  EXPECT_TRUE(driver().create_tag("m216_dbf_x", "05", "c118"));
  EXPECT_EQ(driver().list_indexes("m216_dbf"), (std::vector<std::string>{"01", "05"}));
  const std::string text = log();
  EXPECT_NE(text.find("tag 04 of m216_dbf_x refused, key \"m2921DD(C374)\""), std::string::npos)
      << text;
  EXPECT_NE(text.find("tag 07"), std::string::npos) << text;
}

// Only PostgreSQL keys call functions of the driver's own; MariaDB's use built-in ones.
class PostgresTags : public DriverTest {};

TEST_P(PostgresTags, IndexesAreRebuiltWhenTheKeyFunctionsChange) {
  driver().create_table("m779_dbf", {{"C451", 'D', 8, 0, 0}, {"C452", 'C', 4, 0, 0}});
  ASSERT_TRUE(driver().open("m779_dbf", "AO9", OpenMode::Shared));
  ASSERT_TRUE(driver().create_tag("m779_dbf_x", "01", "dtos(c451)+c452"));
  // PostgreSQL gives a newly created index a new oid even under its old name, so comparing oids
  // tells a rebuilt index from one left alone.
  const std::string oid_query = "SELECT oid FROM pg_class WHERE relname = '" +
                                index_name("m779_dbf", "m779_dbf_x", "01") + "';\n";
  const std::string before = db().sql(oid_query);
  // An empty result here would make the later inequality pass without proving anything.
  ASSERT_FALSE(before.empty());

  // As if an older program had put its functions in the database.
  db().sql("UPDATE velmo_driver_meta SET value = 'older' WHERE name = 'key_functions';\n");
  auto other = station("other.log");
  ASSERT_TRUE(other->open("m779_dbf", "AO9", OpenMode::Shared));
  // The tag made here is 02, while the oid compared is that of 01: an index that already existed
  // has to be rebuilt too.
  ASSERT_TRUE(other->create_tag("m779_dbf_x", "02", "c452"));
  const std::string after = db().sql(oid_query);
  // A dropped index would also differ from before, so its presence is checked separately.
  EXPECT_FALSE(after.empty());
  EXPECT_NE(after, before);
  EXPECT_NE(db().sql("SELECT value FROM velmo_driver_meta;\n"), "older\n");
}

TEST_P(Tags, StationsCreatingTheSameTableAndTagAtOnceEndWithOne) {
  constexpr int kStations = 3;
  for (int round = 0; round < 3; ++round) {
    // Each round uses a new name, m700_dbf to m702_dbf, so the stations race on a table that does
    // not exist yet.
    const std::string table = "m70" + std::to_string(round) + "_dbf";
    const std::string bag = table + "_x";
    // A latch cannot be reset, so each round makes its own pair: one lines the stations up before
    // create_table, the other before create_tag.
    std::latch create(kStations), tag(kStations);
    // Sized before the threads start; each thread writes only its own element, so no lock is
    // needed.
    std::vector<std::string> failures(kStations);
    std::vector<std::thread> stations;
    for (int s = 0; s < kStations; ++s) {
      // The station number is captured by value because the loop changes s while the threads run.
      stations.emplace_back([&, s] {
        Driver d(dir_.path() / ("station" + std::to_string(s) + ".log"));
        if (d.add_connection(db().type_code(), db().connection_string()) != 1) {
          failures[s] = "no connection";
          // A station that gives up must still count down both latches. With three stations, one
          // silent exit would leave each count at 1 and the others waiting forever.
          create.count_down();
          tag.count_down();
          return;
        }
        create.arrive_and_wait();
        try {
          d.create_table(table, {{"C001", 'C', 8, 0, 1}, {"C002", 'D', 8, 0, 0}});
        } catch (const std::exception& e) {
          // An exception that left the thread would end the whole test program, so it is kept as
          // text and reported after the join.
          failures[s] += std::string("create_table: ") + e.what();
        }
        const bool opened = static_cast<bool>(d.open(table, "AH", OpenMode::Shared));
        // Arrives before looking at opened, so that a station that could not open the table does
        // not hold up the rest.
        tag.arrive_and_wait();
        if (!opened) failures[s] += " not opened";
        if (opened && !d.create_tag(bag, "01", "C001+DTOS(C002)")) failures[s] += " no tag";
      });
    }
    // The threads use the latches and failures by reference, so all must finish before these are
    // read or go out of scope.
    for (auto& t : stations) t.join();
    for (int s = 0; s < kStations; ++s) EXPECT_EQ(failures[s], "") << "station " << s;
    EXPECT_EQ(driver().list_indexes(table), std::vector<std::string>{"01"});
    ASSERT_TRUE(driver().open(table, "AH", OpenMode::Shared));
    EXPECT_EQ(driver().structure().size(), 2u);
    // list_indexes shows what is registered; this counts the indexes the engine really holds,
    // where a lost race could leave a second one.
    EXPECT_EQ(engine().count_indexes(db(), table, "velmo_i_%"), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, Tags, ::testing::ValuesIn(engines()), engine_test_name);
INSTANTIATE_TEST_SUITE_P(Engines, PostgresTags,
                         ::testing::Values(velmo::testing::Engine::PostgreSQL), engine_test_name);

}  // namespace
}  // namespace velmo::sqldriver
