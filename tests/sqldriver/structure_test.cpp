// Structure changes on both engines: the whole difference in one statement, kept fields keep
// their values, widened and narrowed character fields keep the storage rule, tags go along.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "data/sqldriver/names.h"
#include "driver_fixture.h"

namespace velmo::sqldriver {
namespace {

using velmo::testing::DriverTest;
using velmo::testing::engine_test_name;
using velmo::testing::engines;

class Structure : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    if (IsSkipped()) return;
    driver().create_table("m226_dbf", {{"C001", 'C', 5, 0, 0},
                                       {"C002", 'N', 6, 2, 0},
                                       {"C003", 'D', 8, 0, 0},
                                       {"C004", 'M', 10, 0, 0}});
    ASSERT_TRUE(driver().open("m226_dbf", "CG", OpenMode::Shared));
    const std::vector<std::array<std::string, 4>> rows = {
        {std::string("a\0\xff", 3), "1.5", "20240101", "memo one"},
        {"bbbbb", "-2", "", std::string("\0\x1a", 2)}};
    for (const auto& r : rows) {
      driver().append();
      driver().put("C001", r[0]);
      driver().put("C002", r[1]);
      driver().put("C003", r[2]);
      driver().put("C004", r[3]);
    }
    driver().close("CG");
  }

  std::vector<std::vector<std::string>> records(Driver& d) {
    std::vector<std::vector<std::string>> out;
    const FieldList fields = d.structure();
    for (d.go_top(); !d.eof(); d.skip()) {
      auto& row = out.emplace_back();
      for (const auto& f : fields) row.push_back(d.get(f.name));
    }
    return out;
  }
};

TEST_P(Structure, ChangeAppliesTheWholeDifferenceAndKeepsValues) {
  ASSERT_TRUE(driver().open("m226_dbf", "tmp_tpa", OpenMode::Exclusive));
  FieldList wanted = driver().structure();
  wanted[0].width = 8;   // C001 wider
  wanted[1].width = 10;  // C002 wider, more decimals
  wanted[1].decimals = 3;
  wanted.erase(wanted.begin() + 2);  // C003 goes
  wanted.push_back({"C005", 'C', 3, 0, 0});
  wanted.push_back({"c006", 'D', 8, 0, 0});
  driver().change_structure("m226_dbf", wanted);

  const FieldList expected = {{"C001", 'C', 8, 0, 0},
                              {"C002", 'N', 10, 3, 0},
                              {"C004", 'M', 10, 0, 0},
                              {"C005", 'C', 3, 0, 0},
                              {"C006", 'D', 8, 0, 0}};
  EXPECT_EQ(driver().structure(), expected);
  const std::vector<std::vector<std::string>> values = {
      {std::string("a\0\xff     ", 8), "1.500", "memo one", "   ", "        "},
      {"bbbbb   ", "-2.000", std::string("\0\x1a", 2), "   ", "        "}};
  EXPECT_EQ(records(driver()), values);
  driver().close_all();

  // Another station reads the same structure and values from the server.
  auto other = station("other.log");
  ASSERT_TRUE(other->open("m226_dbf", "CG", OpenMode::Shared));
  EXPECT_EQ(other->structure(), expected);
  EXPECT_EQ(records(*other), values);
  EXPECT_EQ(db().sql("SELECT min(length(c001)), max(length(c001)) FROM m226_dbf;\n"), "8\t8\n");
}

TEST_P(Structure, OneStatementWhateverTheNumberOfFields) {
  driver().create_table("m227_dbf", {{"C001", 'C', 5, 0, 0},
                                     {"C002", 'C', 5, 0, 0},
                                     {"C003", 'N', 5, 0, 0},
                                     {"C004", 'D', 8, 0, 0}});
  auto statements_for = [&](const std::string& table, const FieldList& wanted) {
    EXPECT_TRUE(driver().open(table, "tmp_tpa", OpenMode::Exclusive));
    const auto before = driver().statement_count();
    driver().change_structure(table, wanted);
    const auto used = driver().statement_count() - before;
    driver().close("tmp_tpa");
    return used;
  };
  // One field added against four fields added, widened, resized and dropped.
  const auto one = statements_for("m226_dbf", {{"C001", 'C', 5, 0, 0},
                                               {"C002", 'N', 6, 2, 0},
                                               {"C003", 'D', 8, 0, 0},
                                               {"C004", 'M', 10, 0, 0},
                                               {"C005", 'C', 2, 0, 0}});
  const auto many = statements_for("m227_dbf", {{"C001", 'C', 9, 0, 0},
                                                {"C003", 'N', 9, 2, 0},
                                                {"C004", 'D', 8, 0, 0},
                                                {"C005", 'C', 2, 0, 0},
                                                {"C006", 'M', 10, 0, 0}});
  // The tags look-up, the lock (with PostgreSQL's transaction), the one ALTER TABLE, the
  // fresh structure and window; MariaDB adds one UPDATE that pads the widened field.
  EXPECT_LE(one, 7u);
  EXPECT_EQ(many, one + engine().widening_statements());
}

TEST_P(Structure, NarrowerCharacterFieldsCutTheirValues) {
  ASSERT_TRUE(driver().open("m226_dbf", "tmp_tpa", OpenMode::Exclusive));
  FieldList wanted = driver().structure();
  wanted[0].width = 2;
  driver().change_structure("m226_dbf", wanted);
  EXPECT_EQ(driver().get("C001"), std::string("a\0", 2));
  driver().skip();
  EXPECT_EQ(driver().get("C001"), "bb");
  EXPECT_EQ(db().sql("SELECT max(length(c001)) FROM m226_dbf;\n"), "2\n");
}

TEST_P(Structure, NeedsTheTableOpenExclusively) {
  ASSERT_TRUE(driver().open("m226_dbf", "CG", OpenMode::Shared));
  FieldList wanted = driver().structure();
  wanted.push_back({"C005", 'C', 3, 0, 0});
  EXPECT_THROW(driver().change_structure("m226_dbf", wanted), Error);
  EXPECT_EQ(driver().structure().size(), 4u);
  EXPECT_NE(log().find("change_structure m226_dbf"), std::string::npos) << log();
}

TEST_P(Structure, TagsFollowTheirFields) {
  ASSERT_TRUE(driver().open("m226_dbf", "tmp_tpa", OpenMode::Exclusive));
  ASSERT_TRUE(driver().create_tag("m226_dbf_x", "01", "C001"));
  ASSERT_TRUE(driver().create_tag("m226_dbf_x", "02", "DTOS(C003)+C001"));
  FieldList wanted = driver().structure();
  wanted[0].width = 7;               // tag 01 and 02 read C001: rebuilt
  wanted.erase(wanted.begin() + 2);  // tag 02 reads C003: dropped with it
  driver().change_structure("m226_dbf", wanted);
  EXPECT_EQ(driver().list_indexes("m226_dbf"), std::vector<std::string>{"01"});
  EXPECT_NE(log().find("tag 02"), std::string::npos) << log();

  // The remaining tag's index is there and orders by the wider field.
  const std::string index = index_name("m226_dbf", "m226_dbf_x", "01");
  EXPECT_EQ(
      engine().rows_in_key_order(db(), "m226_dbf", index, key_column_name("m226_dbf_x", "01")),
      "1 2");
  EXPECT_EQ(engine().count_indexes(db(), "", "velmo_i_%"), 1);
  if (engine().keys_are_columns()) {
    EXPECT_EQ(db().sql("SELECT length(" + key_column_name("m226_dbf_x", "01") +
                       ") FROM m226_dbf LIMIT 1;\n"),
              "7\n");
  }
}

// Another session keeps changing the table, as a station making its tags does, while this one
// opens it and reads its structure, holding the named locks of its opens meanwhile: the table
// is found with its fields every time, never taken for missing.
TEST_P(Structure, ATableThatAnotherSessionIsChangingIsFoundWithItsFields) {
  std::string changes;
  for (int i = 0; i < 300; ++i) {
    changes +=
        "ALTER TABLE m226_dbf ADD COLUMN velmo_probe int;\n"
        "ALTER TABLE m226_dbf DROP COLUMN velmo_probe;\n";
  }
  velmo::testing::ClientSession other(db());
  std::atomic<bool> changing = true;
  bool changed = false;
  std::thread changer([&] {
    changed = other.run(changes, 240);
    changing = false;
  });
  int opens = 0, missed = 0;
  std::string first_miss;
  while (changing || opens < 50) {
    const OpenResult opened = driver().open("m226_dbf", "CG", OpenMode::Shared);
    const std::size_t fields = opened ? driver().structure().size() : 0;
    // Read while the open holds its lock, as a station's structure upkeep does.
    const std::size_t read = driver().table_structure("m226_dbf").size();
    if (fields != 4 || read != 4) {
      if (missed++ == 0)
        first_miss = "open " + std::to_string(static_cast<int>(opened.failure)) + ", fields " +
                     std::to_string(fields) + ", read " + std::to_string(read);
    }
    if (opened) driver().close("CG");
    ++opens;
  }
  changer.join();
  ASSERT_TRUE(changed) << other.output();
  EXPECT_EQ(missed, 0) << missed << " of " << opens << " opens; the first: " << first_miss << "\n"
                       << log();
}

INSTANTIATE_TEST_SUITE_P(Engines, Structure, ::testing::ValuesIn(engines()), engine_test_name);

}  // namespace
}  // namespace velmo::sqldriver
