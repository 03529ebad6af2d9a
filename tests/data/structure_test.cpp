// Structure upkeep: creating catalog and other tables, adding, altering and removing
// fields once, leaving alone a table that another station has open.
#include "data/structure.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "data_fixture.h"

namespace velmo::data {
namespace {

using sqldriver::FieldDef;
using sqldriver::FieldList;
using velmo::testing::DataTest;
using velmo::testing::Engine;

using sqldriver::OpenMode;
using sqldriver::TableOpenFailure;

class StructureTest : public DataTest {
 protected:
  // The structure of a table as the driver reports it, read under a scratch alias.
  FieldList structure_of(const std::string& table) {
    EXPECT_TRUE(driver.open(table, "LOOK", OpenMode::Shared));
    FieldList fields = driver.structure();
    driver.close("LOOK");
    return fields;
  }
  std::vector<std::string> names_of(const std::string& table) {
    std::vector<std::string> names;
    for (const auto& field : structure_of(table)) names.push_back(field.name);
    return names;
  }
  const FieldDef* field_of(const FieldList& fields, const std::string& name) {
    for (const auto& field : fields)
      if (field.name == name) return &field;
    return nullptr;
  }
  // Statements that one call sends to the server.
  template <typename Action>
  std::uint64_t statements_of(Action action) {
    const auto before = driver.statement_count();
    action();
    return driver.statement_count() - before;
  }
  int primary_key_count(const std::string& table) {
    const std::string schema = engine().database_column();
    const std::string out = database.sql(
        "SELECT count(*) FROM information_schema.table_constraints WHERE table_name = '" + table +
        "' AND constraint_type = 'PRIMARY KEY' AND " + schema + " = '" + database.name() + "';\n");
    return std::stoi(out);
  }
};

TEST(ProcCampo, FindsTheFirstFieldByItsTrimmedName) {
  const FieldList fields{{"C001", 'C', 3}, {"C430", 'C', 41}, {"C430", 'D', 8}};
  EXPECT_EQ(PROC_CAMPO(fields, "C430"), 2);
  EXPECT_EQ(PROC_CAMPO(fields, "  C001 "), 1);
  EXPECT_EQ(PROC_CAMPO(fields, "c001"), 0);
  EXPECT_EQ(PROC_CAMPO(fields, "C00"), 0);
  EXPECT_EQ(PROC_CAMPO({}, "C001"), 0);
}

// Missing fields come at the end in the order given, whatever their case; a field that is
// there keeps its type and width; the values stay; a second call sends no change at all.
TEST_P(StructureTest, AddingFieldsChangesTheTableOnce) {
  make_table("m226_dbf", {{"C120", 'C', 40}, {"C121", 'C', 8}}, 1);
  const FieldList add{{"c5155", 'd', 8}, {"C120", 'D', 8}, {"C33144", 'C', 12}, {"C5160", 'C', 8}};

  ALTERAR_TABELA_N_ATUALIZAR(run, "m226", add, {}, {}, "S");
  const FieldList after = structure_of("m226_dbf");
  std::vector<std::string> names;
  for (const auto& field : after) names.push_back(field.name);
  EXPECT_EQ(names, (std::vector<std::string>{"C120", "C121", "C5155", "C33144", "C5160"}));
  EXPECT_EQ(field_of(after, "C120")->type, 'C');
  EXPECT_EQ(field_of(after, "C120")->width, 40);
  EXPECT_EQ(field_of(after, "C5155")->type, 'D');
  EXPECT_EQ(field_of(after, "C33144")->width, 12);
  EXPECT_TRUE(backend.footers.empty());
  EXPECT_FALSE(driver.is_open("tmp_tpa"));

  ASSERT_TRUE(driver.open("m226_dbf", "CG", OpenMode::Shared));
  EXPECT_EQ(driver.get("C120").substr(0, 2), "1 ");
  driver.close("CG");

  // Up to date now: the same call costs what a call with nothing to add costs, so it sends
  // no structure change.
  const auto nothing = statements_of([&] { ALTERAR_TABELA_N_ATUALIZAR(run, "m226", {}); });
  const auto again = statements_of([&] { ALTERAR_TABELA_N_ATUALIZAR(run, "m226", add); });
  EXPECT_EQ(again, nothing);
  EXPECT_EQ(structure_of("m226_dbf"), after);
}

// However many fields are missing, the table is changed by one structure change.
TEST_P(StructureTest, ManyMissingFieldsCostWhatOneCosts) {
  make_table("m226_dbf", {{"C120", 'C', 40}}, 1);
  make_table("m326_dbf", {{"C120", 'C', 40}}, 1);
  const auto one = statements_of([&] {
    ALTERAR_TABELA_N_ATUALIZAR(run, "m326", {{"C121", 'C', 8}}, {}, {}, "S");
  });
  const auto three = statements_of([&] {
    ALTERAR_TABELA_N_ATUALIZAR(run, "m226", {{"C121", 'C', 8}, {"C122", 'D', 8}, {"C123", 'C', 3}},
                               {}, {}, "S");
  });
  EXPECT_EQ(three, one);
  EXPECT_EQ(names_of("m226_dbf"), (std::vector<std::string>{"C120", "C121", "C122", "C123"}));
}

TEST_P(StructureTest, AlteringAndRemovingFields) {
  make_table("m226_dbf", {{"C120", 'C', 40}, {"C121", 'C', 8}, {"C122", 'C', 5}}, 1);
  struct Case {
    const char* what;
    FieldList alter;
    FieldList remove;
    std::vector<std::string> names;  // afterwards
    int c121_width;
  };
  const std::vector<Case> cases{
      {"same width, other type: nothing", {{"C121", 'D', 8}}, {}, {"C120", "C121", "C122"}, 8},
      {"wider", {{"c121", 'C', 12}}, {}, {"C120", "C121", "C122"}, 12},
      {"missing field is appended", {{"C123", 'C', 4}}, {}, {"C120", "C121", "C122", "C123"}, 12},
      {"unknown name to remove: nothing", {}, {{"C999"}}, {"C120", "C121", "C122", "C123"}, 12},
      {"remove", {}, {{"c122"}}, {"C120", "C121", "C123"}, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ALTERAR_TABELA_N_ATUALIZAR(run, "m226", {}, c.alter, c.remove, "S");
    const FieldList fields = structure_of("m226_dbf");
    std::vector<std::string> names;
    for (const auto& field : fields) names.push_back(field.name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(field_of(fields, "C121")->width, c.c121_width);
    EXPECT_EQ(field_of(fields, "C121")->type, 'C');
  }
  ASSERT_TRUE(driver.open("m226_dbf", "CG", OpenMode::Shared));
  EXPECT_EQ(driver.get("C120").substr(0, 2), "1 ");
}

TEST_P(StructureTest, TableThatAnotherStationHasOpenKeepsItsStructureForThisRun) {
  make_table("m226_dbf", {{"C120", 'C', 40}}, 1);
  auto other = other_station();
  ASSERT_TRUE(other->open("m226_dbf", "CG", OpenMode::Shared));

  ALTERAR_TABELA_N_ATUALIZAR(run, "m226", {{"C5155", 'D', 8}}, {}, {}, "S");
  EXPECT_EQ(names_of("m226_dbf"), std::vector<std::string>{"C120"});
  EXPECT_TRUE(backend.footers.empty());
  EXPECT_TRUE(con.tones().empty());
  EXPECT_FALSE(driver.is_open("tmp_tpa"));

  other->close("CG");
  ALTERAR_TABELA_N_ATUALIZAR(run, "m226", {{"C5155", 'D', 8}}, {}, {}, "S");
  EXPECT_EQ(names_of("m226_dbf"), (std::vector<std::string>{"C120", "C5155"}));
}

// A table that is up to date is compared without the exclusive open: another station opening
// it at any moment of the comparison gets in, and nothing stays open.
TEST_P(StructureTest, UpToDateTableIsComparedWithoutKeepingOtherStationsOut) {
  make_table("m226_dbf", {{"C120", 'C', 40}, {"C5155", 'D', 8}}, 1);
  auto other = other_station();
  std::vector<TableOpenFailure> seen;
  driver.set_round_trip_hook([&](std::uint64_t, const std::vector<std::string>&) {
    seen.push_back(other->open("m226_dbf", "CG", OpenMode::Shared).failure);
    if (other->is_open("CG")) other->close("CG");
  });
  ALTERAR_TABELA_N_ATUALIZAR(run, "m226", {{"c5155", 'D', 8}, {"C120", 'C', 40}}, {}, {}, "N");
  driver.set_round_trip_hook({});
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen, std::vector<TableOpenFailure>(seen.size(), TableOpenFailure::None));
  EXPECT_EQ(backend.footers, std::vector<std::string>{"Atualizando o Arquivo m226_dbf"});
  EXPECT_FALSE(driver.is_open("tmp_tpa"));
}

// A change found due at the first look is looked for again under the exclusive open: made by
// another station in between, it is not made twice.
TEST_P(StructureTest, ChangeMadeByAnotherStationAfterTheFirstLookIsNotMadeAgain) {
  make_table("m226_dbf", {{"C120", 'C', 40}}, 1);
  auto other = other_station();
  std::uint64_t first = 0;
  driver.set_round_trip_hook([&](std::uint64_t n, const std::vector<std::string>&) {
    if (first == 0) first = n;
    if (n != first + 1) return;
    ASSERT_TRUE(other->open("m226_dbf", "X", OpenMode::Exclusive));
    other->change_structure("m226_dbf", {{"C120", 'C', 40}, {"C5155", 'D', 8}});
    other->close("X");
  });
  ALTERAR_TABELA_N_ATUALIZAR(run, "m226", {{"C5155", 'D', 8}}, {}, {}, "S");
  driver.set_round_trip_hook({});
  EXPECT_EQ(names_of("m226_dbf"), (std::vector<std::string>{"C120", "C5155"}));
  EXPECT_TRUE(backend.footers.empty());
  EXPECT_FALSE(driver.is_open("tmp_tpa"));
}

// A session that reads the table inside a transaction (a backup, a long report) holds it past
// the change's bounded wait: the table keeps its structure for this run, silently, and the reads
// of other stations that queued behind the waiting change go on once it has given up.
TEST_P(StructureTest, TableHeldInAnotherSessionsTransactionKeepsItsStructureForThisRun) {
  make_table("m226_dbf", {{"C120", 'C', 40}}, 1);
  velmo::testing::ClientSession backup(database);
  ASSERT_TRUE(backup.run("BEGIN; SELECT count(*) FROM m226_dbf;")) << backup.output();

  std::thread upkeep([&] {
    ALTERAR_TABELA_N_ATUALIZAR(run, "m226", {{"C5155", 'D', 8}}, {}, {}, "S");
  });
  // Once the change waits for the table, a station's read queues behind it.
  EXPECT_TRUE(velmo::testing::seen_waiting_for_table_lock(database, "ALTER TABLE", {}, 12))
      << "the change was never seen waiting for the table";
  velmo::testing::ClientSession station(database);
  const bool read = station.run("SELECT count(*) FROM m226_dbf;", 60);
  if (!read) backup.run("COMMIT;");  // lets a change that waits for ever go on
  upkeep.join();
  EXPECT_TRUE(read) << "another station's read still queued while the backup ran\n"
                    << station.output();

  EXPECT_EQ(names_of("m226_dbf"), std::vector<std::string>{"C120"});
  EXPECT_TRUE(backend.footers.empty());
  EXPECT_TRUE(con.tones().empty());
  EXPECT_FALSE(driver.is_open("tmp_tpa"));

  // The next start, after the backup, adds the field.
  ASSERT_TRUE(backup.run("COMMIT;")) << backup.output();
  ALTERAR_TABELA_N_ATUALIZAR(run, "m226", {{"C5155", 'D', 8}}, {}, {}, "S");
  EXPECT_EQ(names_of("m226_dbf"), (std::vector<std::string>{"C120", "C5155"}));
}

TEST_P(StructureTest, ProgressMessageUnlessHidden) {
  make_table("m226_dbf", {{"C120", 'C', 40}});
  ALTERAR_TABELA_N_ATUALIZAR(run, "m226", {{"C121", 'C', 8}}, {}, {}, "N");
  EXPECT_EQ(backend.footers, std::vector<std::string>{"Atualizando o Arquivo m226_dbf"});
}

TEST_P(StructureTest, MissingTableToAlterIsToldAndTheRunGoesOn) {
  keys.scripted.push(console::Key::character(' '));
  ALTERAR_TABELA_N_ATUALIZAR(run, "m226", {{"C121", 'C', 8}}, {}, {}, "S");
  EXPECT_EQ(backend.footers, std::vector<std::string>{"Nao achou o arquivo m226_dbf"});
  EXPECT_TRUE(tone_sounded(900, 10));
  EXPECT_EQ(keys.scripted.pending(), 0u);
  EXPECT_FALSE(driver.table_exists("m226_dbf"));
}

TEST_P(StructureTest, KeepsTheCallersCurrentTable) {
  make_table("m226_dbf", {{"C120", 'C', 40}});
  make_table("m326_dbf", {{"C1202", 'C', 20}});
  ASSERT_TRUE(driver.open("m326_dbf", "CG1", OpenMode::Shared));
  ALTERAR_TABELA_N_ATUALIZAR(run, "m226", {{"C121", 'C', 8}}, {}, {}, "S");
  EXPECT_EQ(driver.current_alias(), "CG1");
  INCLUIR_TABELA_N_ATUALIZAR(run, "m779", {{"C451", 'D', 8}, {"C452", 'C', 8}});
  EXPECT_EQ(driver.current_alias(), "CG1");
}

// A catalog table is made with its primary key and its tags and left closed; another is
// made without a primary key and never opened; a second call changes nothing.
TEST_P(StructureTest, IncludingTablesCreatesThemOnce) {
  struct Case {
    const char* table;
    FieldList fields;
    int primary_keys;
    std::vector<std::string> tags;
  };
  const std::vector<Case> cases{
      {"m779",
       {{"C451", 'D', 8}, {"C452", 'C', 8}, {"C453", 'D', 8}, {"C456", 'M', 10}},
       0,
       {"01"}},
      {"m222", {{"C037", 'C', 3}, {"C098", 'C', 40}, {"C420", 'C', 14}}, 1, {"01", "02", "03"}},
      {"zz1", {{"C001", 'C', 3, 0, 1}, {"C002", 'C', 3}}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string sql_table = std::string(c.table) + "_dbf";
    INCLUIR_TABELA_N_ATUALIZAR(run, c.table, c.fields);
    ASSERT_TRUE(driver.table_exists(sql_table));
    EXPECT_EQ(primary_key_count(sql_table), c.primary_keys);
    EXPECT_EQ(driver.list_indexes(sql_table), c.tags);
    EXPECT_EQ(driver.current_alias(), "");
    EXPECT_EQ(structure_of(sql_table).size(), c.fields.size());

    const auto before = backend.footers.size();
    INCLUIR_TABELA_N_ATUALIZAR(run, c.table, {{"C999", 'C', 1}});
    EXPECT_EQ(structure_of(sql_table).size(), c.fields.size());
    EXPECT_EQ(driver.list_indexes(sql_table), c.tags);
    EXPECT_EQ(backend.footers.size(), before);
  }
  EXPECT_EQ(primary_key_count("zz1_dbf"), 0);
}

TEST_P(StructureTest, ExistingTableWithoutIndexesGetsItsTags) {
  make_table("m779_dbf", {{"C452", 'C', 8}, {"C451", 'D', 8}});
  INCLUIR_TABELA_N_ATUALIZAR(run, "m779", {{"C451", 'D', 8}, {"C452", 'C', 8}});
  EXPECT_EQ(driver.list_indexes("m779_dbf"), std::vector<std::string>{"01"});
  EXPECT_FALSE(driver.is_open("AO9"));
}

TEST_P(StructureTest, RefusedCreationIsToldAndTheRunGoesOn) {
  INCLUIR_TABELA_N_ATUALIZAR(run, "zz2", {{"C001", 'C', 3}, {"C001", 'C', 3}});
  EXPECT_EQ(backend.footers,
            std::vector<std::string>{"Nao conseguiu criar o arquivo zz2_dbf, olhe o sql1.log"});
  EXPECT_TRUE(tone_sounded(900, 10));
  EXPECT_FALSE(driver.table_exists("zz2_dbf"));
  EXPECT_FALSE(velmo::testing::read_file(folder.path() / "sql1.log").empty());
}

// A field the server cannot hold: the table keeps its structure until a later start.
TEST_P(StructureTest, RefusedChangeIsToldAndTheRunGoesOn) {
  make_table("m226_dbf", {{"C120", 'C', 40}}, 1);
  ALTERAR_TABELA_N_ATUALIZAR(run, "m226", {{"C121", 'C', 8}, {"C122", 'X', 5}}, {}, {}, "S");
  EXPECT_EQ(backend.footers,
            std::vector<std::string>{"Nao conseguiu alterar o arquivo m226_dbf, olhe o sql1.log"});
  EXPECT_TRUE(tone_sounded(900, 10));
  EXPECT_FALSE(driver.is_open("tmp_tpa"));
  EXPECT_EQ(names_of("m226_dbf"), std::vector<std::string>{"C120"});
  EXPECT_FALSE(velmo::testing::read_file(folder.path() / "sql1.log").empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, StructureTest, ::testing::ValuesIn(velmo::testing::engines()),
                         velmo::testing::engine_test_name);

}  // namespace
}  // namespace velmo::data
