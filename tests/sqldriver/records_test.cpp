// Tables and records on both engines: creating, opening, reading in record order, buffered
// writes, appends, and values that must come back byte for byte.
#include <gtest/gtest.h>

#include "driver_fixture.h"

namespace velmo::sqldriver {
namespace {

using velmo::testing::DriverTest;
using velmo::testing::engine_test_name;
using velmo::testing::engines;

class Records : public DriverTest {};

TEST_P(Records, CreatedTableExistsAndReportsItsStructureInUpperCase) {
  EXPECT_FALSE(driver().table_exists("m001_dbf"));
  FieldList fields = {{"c001", 'C', 10, 0, 1},
                      {"c002", 'c', 5, 0, 0},
                      {"C003", 'D', 8, 0, 0},
                      {"C004", 'N', 12, 3, 0},
                      {"C005", 'M', 10, 0, 0}};
  driver().create_table("m001_dbf", fields);
  EXPECT_TRUE(driver().table_exists("m001_dbf"));
  EXPECT_TRUE(driver().table_exists("M001_DBF"));
  EXPECT_TRUE(driver().name_exists("m001_dbf"));
  EXPECT_FALSE(driver().name_exists("m002_dbf"));

  ASSERT_TRUE(driver().open("m001_dbf", "us", OpenMode::Shared));
  EXPECT_EQ(driver().current_alias(), "US");
  EXPECT_EQ(driver().current_table(), "m001_dbf");
  const FieldList expected = {{"C001", 'C', 10, 0, 1},
                              {"C002", 'C', 5, 0, 0},
                              {"C003", 'D', 8, 0, 0},
                              {"C004", 'N', 12, 3, 0},
                              {"C005", 'M', 10, 0, 0}};
  EXPECT_EQ(driver().structure(), expected);

  // The structure is the catalog's, not this driver's memory of it.
  auto other = station("other.log");
  ASSERT_TRUE(other->open("m001_dbf", "x", OpenMode::Shared));
  EXPECT_EQ(other->structure(), expected);
}

TEST_P(Records, AppendPutCommitAndReadBackInRecordOrder) {
  driver().create_table("m001_dbf", sample_fields());
  ASSERT_TRUE(driver().open("m001_dbf", "US", OpenMode::Shared));
  EXPECT_TRUE(driver().eof());
  EXPECT_EQ(driver().recno(), 0);

  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> rows = {
      {"VEL", "abc", "20240229", "12.5"},
      {"ZZZ", "", "", "-3"},
      {"AAA", "toolongvalue", "19991231", "0.125"},
  };
  for (const auto& [c1, c2, c3, c4] : rows) {
    driver().append();
    driver().put("C001", c1);
    driver().put("c002", c2);
    driver().put("C003", c3);
    driver().put("C004", c4);
  }
  driver().commit();
  EXPECT_EQ(driver().recno(), 3);

  // Another station sees what was written, in append order, in the stored forms.
  auto other = station("other.log");
  ASSERT_TRUE(other->open("m001_dbf", "US", OpenMode::Shared));
  std::vector<std::vector<std::string>> seen;
  for (; !other->eof(); other->skip())
    seen.push_back({std::to_string(other->recno()), other->get("C001"), other->get("C002"),
                    other->get("C003"), other->get("C004"), other->get("C005")});
  const std::vector<std::vector<std::string>> expected = {
      {"1", "VEL       ", "abc  ", "20240229", "12.50", ""},
      {"2", "ZZZ       ", "     ", "        ", "-3.00", ""},
      {"3", "AAA       ", "toolo", "19991231", "0.13", ""},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(other->recno(), 0);
  EXPECT_EQ(other->get("C001"), std::string(10, ' '));  // the blank record past the end

  // get() after put() gives the value put, before it is written.
  driver().go_top();
  driver().put("C002", "x");
  EXPECT_EQ(driver().get("C002"), "x    ");
}

TEST_P(Records, EveryByteSurvivesInCharacterAndMemoFields) {
  driver().create_table("m226_dbf", {{"C001", 'C', 256, 0, 0}, {"C002", 'M', 10, 0, 0}});
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string memo = all + all + std::string("\0\x1a\r\n", 4);

  ASSERT_TRUE(driver().open("m226_dbf", "CG", OpenMode::Shared));
  driver().append();
  driver().put("C001", all);
  driver().put("C002", memo);
  driver().close("CG");

  auto other = station("other.log");
  ASSERT_TRUE(other->open("m226_dbf", "CG", OpenMode::Shared));
  EXPECT_EQ(other->get("C001"), all);
  EXPECT_EQ(other->get("C002"), memo);
}

TEST_P(Records, CharacterValuesArePaddedInTheDatabase) {
  driver().create_table("m226_dbf", {{"C001", 'C', 6, 0, 0}});
  ASSERT_TRUE(driver().open("m226_dbf", "CG", OpenMode::Shared));
  driver().append();
  driver().put("C001", "ab");
  driver().commit();
  const std::string length = db().sql("SELECT length(c001) FROM m226_dbf;\n");
  EXPECT_EQ(length, "6\n");
}

TEST_P(Records, BadValuesAreRefusedAndLogged) {
  driver().create_table("m001_dbf", sample_fields());
  ASSERT_TRUE(driver().open("m001_dbf", "US", OpenMode::Shared));
  EXPECT_THROW(driver().put("C001", "x"), Error);  // no current record
  driver().append();
  EXPECT_THROW(driver().put("C003", "2024-01-01"), Error);
  EXPECT_THROW(driver().put("C004", "12a"), Error);
  EXPECT_THROW(driver().put("C999", "x"), Error);
  EXPECT_THROW(driver().get("C999"), Error);
  driver().put("C003", "20240230");  // well formed, but no such day: the server says no
  EXPECT_THROW(driver().commit(), Error);
  EXPECT_NE(log().find("put m001_dbf: C003"), std::string::npos) << log();
  EXPECT_NE(log().find("commit m001_dbf"), std::string::npos) << log();
}

TEST_P(Records, ReadingIsOneQueryPerWindowAndWritingOneStatementPerRecord) {
  driver().create_table("m001_dbf", sample_fields());
  ASSERT_TRUE(driver().open("m001_dbf", "US", OpenMode::Exclusive));
  const int count = 1200;
  for (int i = 0; i < count; ++i) {
    driver().append();
    driver().put("C001", std::to_string(i));
    driver().put("C002", "v");
    driver().put("C004", std::to_string(i));
  }
  driver().close("US");

  auto reader = station("reader.log");
  ASSERT_TRUE(reader->open("m001_dbf", "US", OpenMode::Shared));
  const auto before = reader->statement_count();
  int seen = 0;
  std::int64_t last = 0;
  for (reader->go_top(); !reader->eof(); reader->skip()) {
    EXPECT_GT(reader->recno(), last);
    last = reader->recno();
    ++seen;
  }
  EXPECT_EQ(seen, count);
  // go_top, then one query per window of 500 and one that finds the end.
  EXPECT_LE(reader->statement_count() - before, 4u);

  // Three fields put on one record: one UPDATE when the record is left.
  reader->go_top();
  const auto before_write = reader->statement_count();
  reader->put("C002", "a");
  reader->put("C003", "20200101");
  reader->put("C004", "1");
  reader->skip();
  EXPECT_EQ(reader->statement_count() - before_write, 1u);
}

TEST_P(Records, AnOpenReadsItsFirstRecordsOnlyWhenOneIsLookedAt) {
  driver().create_table("m229_dbf", {{"C001", 'C', 4, 0, 0}});
  ASSERT_TRUE(driver().open("m229_dbf", "OS", OpenMode::Shared));
  driver().append();
  driver().put("C001", "one");
  driver().close("OS");

  // Opened for its structure only: the lock, the structure and the release; no record read.
  auto before = driver().statement_count();
  ASSERT_TRUE(driver().open("m229_dbf", "OS", OpenMode::Exclusive));
  EXPECT_EQ(driver().structure().size(), 1u);
  driver().close("OS");
  EXPECT_EQ(driver().statement_count() - before, 3u);

  // Another station appends after the open and before the first look: one read finds both.
  before = driver().statement_count();
  ASSERT_TRUE(driver().open("m229_dbf", "OS", OpenMode::Shared));
  auto other = station("other.log");
  ASSERT_TRUE(other->open("m229_dbf", "OS", OpenMode::Shared));
  other->append();
  other->put("C001", "two");
  other->close("OS");
  EXPECT_FALSE(driver().eof());
  EXPECT_EQ(driver().recno(), 1);
  EXPECT_EQ(driver().get("C001"), "one ");
  driver().skip();
  EXPECT_EQ(driver().get("C001"), "two ");
  EXPECT_EQ(driver().statement_count() - before, 3u);
}

// The record counter as a crash or another program may leave it: checked at the first append
// after an open and repaired there, so that numbers go on after the table's largest.
TEST_P(Records, CounterMissingOrBehindIsRepairedAtTheFirstAppend) {
  struct Damage {
    std::string name, table, sql, logged;
  };
  const std::vector<Damage> damages = {
      {"missing", "m229_dbf", engine().drop_counter_sql("m229_dbf"), "made again after 3"},
      {"behind", "m230_dbf", engine().counter_behind_sql("m230_dbf", 2), "was behind"},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    driver().create_table(damage.table, {{"C001", 'C', 4, 0, 0}});
    ASSERT_TRUE(driver().open(damage.table, "OS", OpenMode::Shared));
    for (int i = 0; i < 3; ++i) {
      driver().append();
      driver().put("C001", std::to_string(i));
    }
    driver().close("OS");
    db().sql(damage.sql);

    auto station = this->station("repair-" + damage.name + ".log");
    ASSERT_TRUE(station->open(damage.table, "OS", OpenMode::Shared));
    station->append();
    EXPECT_EQ(station->recno(), 4);
    station->put("C001", "new");
    station->append();
    EXPECT_EQ(station->recno(), 5);
    station->close("OS");
    EXPECT_NE(log("repair-" + damage.name + ".log").find(damage.logged), std::string::npos)
        << log("repair-" + damage.name + ".log");
    EXPECT_EQ(db().sql("SELECT count(*) FROM " + damage.table + ";\n").find('5'), 0u);
  }
}

// Counters as earlier versions made them: a connection's first open moves every one of them
// over, and one made meanwhile is moved at its table's first append. No number they gave
// (perhaps to a record a station has not written yet) is given again, nor one of the table's
// records, and nothing of the earlier form is left.
TEST_P(Records, CountersOfTheEarlierFormAreMovedOverWithoutGivingANumberAgain) {
  struct Case {
    std::string table;
    std::int64_t earlier_next, first;
  };
  const std::vector<Case> cases = {
      {"m229_dbf", 10, 10},  // ahead of the records
      {"m230_dbf", 2, 4},    // behind them
      {"m231_dbf", 7, 7},    // made after the first open
  };
  for (const auto& c : cases) {
    driver().create_table(c.table, {{"C001", 'C', 4, 0, 0}});
    ASSERT_TRUE(driver().open(c.table, "OS", OpenMode::Shared));
    for (int i = 0; i < 3; ++i) driver().append();
    driver().close("OS");
  }
  for (std::size_t i = 0; i < 2; ++i)
    db().sql(engine().earlier_counter_sql(cases[i].table, cases[i].earlier_next));

  auto station = this->station("moved.log");
  ASSERT_TRUE(station->open(cases[0].table, "OS", OpenMode::Shared));
  EXPECT_EQ(engine().count_sequences(db()), engine().counters_are_sequences() ? 3 : 0);
  db().sql(engine().earlier_counter_sql(cases[2].table, cases[2].earlier_next));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_TRUE(station->open(c.table, "OS", OpenMode::Shared));
    station->append();
    EXPECT_EQ(station->recno(), c.first);
    station->append();
    EXPECT_EQ(station->recno(), c.first + 1);
    station->close("OS");
    // Moved once: the next open finds a sound counter.
    const auto before = station->round_trip_count();
    ASSERT_TRUE(station->open(c.table, "OS", OpenMode::Shared));
    station->append();
    EXPECT_EQ(station->recno(), c.first + 2);
    EXPECT_EQ(station->round_trip_count() - before, 2u) << "the open, then the number";
    station->close("OS");
  }
  EXPECT_EQ(engine().count_sequences(db()), engine().counters_are_sequences() ? 3 : 0);
}

// A sound counter costs its check once per open, in the round trip of the first number.
TEST_P(Records, SoundCounterIsCheckedOncePerOpenWithoutARoundTripOfItsOwn) {
  driver().create_table("m229_dbf", {{"C001", 'C', 4, 0, 0}});
  ASSERT_TRUE(driver().open("m229_dbf", "OS", OpenMode::Shared));
  const auto before = driver().round_trip_count();
  driver().append();
  EXPECT_EQ(driver().round_trip_count() - before, 1u);
  driver().put("C001", "one");
  const auto statements = driver().statement_count();
  driver().append();  // the insert of the first record, then the next number alone
  EXPECT_EQ(driver().statement_count() - statements, 2u);
  driver().close("OS");
  EXPECT_EQ(log(), "");
}

TEST_P(Records, AppendsFromTwoStationsGetDistinctRecordNumbers) {
  driver().create_table("m229_dbf", {{"C001", 'C', 4, 0, 0}});
  auto other = station("other.log");
  ASSERT_TRUE(driver().open("m229_dbf", "OS", OpenMode::Shared));
  ASSERT_TRUE(other->open("m229_dbf", "OS", OpenMode::Shared));
  std::set<std::int64_t> numbers;
  for (int i = 0; i < 5; ++i) {
    driver().append();
    numbers.insert(driver().recno());
    other->append();
    numbers.insert(other->recno());
  }
  EXPECT_EQ(numbers.size(), 10u);
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 10);
}

TEST_P(Records, StationsAppendingToAKeyedTableAtOnceKeepBothRecords) {
  driver().create_table("m001_dbf", sample_fields());  // C001 is the primary key
  auto other = station("other.log");
  ASSERT_TRUE(driver().open("m001_dbf", "US", OpenMode::Shared));
  ASSERT_TRUE(other->open("m001_dbf", "US", OpenMode::Shared));
  // Both blank records exist at once; neither is written before it has its key.
  driver().append();
  other->append();
  EXPECT_NE(driver().recno(), other->recno());
  driver().put("C001", "A");
  other->put("C001", "B");
  driver().commit();
  other->commit();
  EXPECT_EQ(db().sql("SELECT velmo_recno, " + engine().column_bytes("c001") +
                     " FROM m001_dbf ORDER BY velmo_recno;\n"),
            "1\tA         \n2\tB         \n");

  // A key that is taken is refused when the record is written, as a constraint.
  driver().append();
  driver().put("C001", "B");
  try {
    driver().commit();
    ADD_FAILURE() << "duplicate key written";
  } catch (const Error& e) {
    EXPECT_EQ(e.category(), Error::Category::Constraint) << e.what();
    EXPECT_TRUE(e.connection_usable());
    EXPECT_FALSE(e.statement().empty());
  }
  driver().append();
  driver().put("C001", "C");
  driver().commit();
  EXPECT_EQ(driver().recno(), 4);  // the refused record's number is not given again
}

TEST_P(Records, RecordNumbersContinueAfterTheHighestWithoutTheirSequence) {
  driver().create_table("m229_dbf", {{"C001", 'C', 4, 0, 0}});
  ASSERT_TRUE(driver().open("m229_dbf", "OS", OpenMode::Shared));
  driver().append();
  driver().append();
  driver().close("OS");
  db().sql(engine().drop_counter_sql("m229_dbf"));
  ASSERT_TRUE(driver().open("m229_dbf", "OS", OpenMode::Shared));
  driver().append();
  EXPECT_EQ(driver().recno(), 3);
  driver().append();
  EXPECT_EQ(driver().recno(), 4);
}

TEST_P(Records, ABrokenConnectionIsAnErrorThatSaysSo) {
  driver().create_table("m229_dbf", {{"C001", 'C', 4, 0, 0}});
  ASSERT_TRUE(driver().open("m229_dbf", "OS", OpenMode::Shared));
  // The server ends every other session on this test's database.
  EXPECT_GT(engine().end_other_sessions(db()), 0);
  try {
    driver().go_top();
    ADD_FAILURE() << "no error on a broken connection";
  } catch (const Error& e) {
    EXPECT_EQ(e.category(), Error::Category::Connection) << e.code() << " " << e.what();
    EXPECT_FALSE(e.connection_usable());
    EXPECT_EQ(e.engine(), engine().name());
  }
  EXPECT_NE(log().find("go_top m229_dbf"), std::string::npos) << log();
}

TEST_P(Records, OpeningAMissingTableSaysSo) {
  const OpenResult missing = driver().open("m779_dbf", "AO9", OpenMode::Shared);
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.failure, TableOpenFailure::Missing);
  EXPECT_FALSE(missing.held_exclusively());
  EXPECT_FALSE(driver().is_open("AO9"));
  EXPECT_FALSE(driver().open("m779;drop", "AO9", OpenMode::Shared));
  EXPECT_FALSE(driver().table_exists("x\"; DROP TABLE y; --"));
}

TEST_P(Records, AliasesSelectAndClose) {
  driver().create_table("m226_dbf", {{"C001", 'C', 4, 0, 0}});
  driver().create_table("m326_dbf", {{"C001", 'C', 4, 0, 0}});
  ASSERT_TRUE(driver().open("m226_dbf", "CG", OpenMode::Shared));
  ASSERT_TRUE(driver().open("m326_dbf", "cg1", OpenMode::Shared));
  EXPECT_EQ(driver().current_alias(), "CG1");
  EXPECT_TRUE(driver().select("cg"));
  EXPECT_EQ(driver().current_table(), "m226_dbf");
  EXPECT_FALSE(driver().select("nope"));
  driver().append();
  driver().put("C001", "kept");
  driver().close("CG");  // writes what was pending
  EXPECT_FALSE(driver().is_open("CG"));
  EXPECT_EQ(driver().current_alias(), "");
  EXPECT_TRUE(driver().is_open("CG1"));
  driver().close_all();
  EXPECT_FALSE(driver().is_open("CG1"));
  ASSERT_TRUE(driver().open("m226_dbf", "CG", OpenMode::Shared));
  EXPECT_EQ(driver().get("C001"), "kept");
}

INSTANTIATE_TEST_SUITE_P(Engines, Records, ::testing::ValuesIn(engines()), engine_test_name);

}  // namespace
}  // namespace velmo::sqldriver
