// The version-control structure upgrade on both engines: what a first start adds and creates,
// that a second start changes nothing, and how tables that differ or are busy are treated.
#include "versioning/version_control.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "data/sqldriver/driver.h"
#include "versioning/upkeep_fixture.h"

namespace velmo::versioning {
namespace {

using sqldriver::FieldDef;
using sqldriver::FieldList;
using velmo::testing::UpkeepTest;

constexpr const char* kProgress =
    "Conferindo Inconsistencias 001 - Conferindo Estrutura de Tabelas ...";

// Field lists compared without key positions, which the catalog may add.
FieldList plain(FieldList fields) {
  for (auto& f : fields) f.key_position = 0;
  return fields;
}

FieldList concat(FieldList head, const FieldList& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class VersionControlTest : public UpkeepTest {};

TEST_P(VersionControlTest, FirstStartAddsTheFieldsAndCreatesTheTables) {
  create_base_tables();
  const FieldList before = plain(structure_of("m226_dbf"));
  ASSERT_FALSE(driver.name_exists("m701_dbf"));
  ASSERT_FALSE(driver.name_exists("m779_dbf"));

  CONFERIR_SE_TEM_OS_CAMPOS_DE_CONTROLE_DE_VERSOES_N_VERSAO(run, 2);

  ASSERT_EQ(m226_fields().size(), 46u);
  EXPECT_EQ(plain(structure_of("m226_dbf")), concat(before, m226_fields()));
  EXPECT_EQ(plain(structure_of("m701_dbf")), m701_fields());
  EXPECT_EQ(plain(structure_of("m779_dbf")), m779_fields());
  EXPECT_EQ(driver.list_indexes("m779_dbf").size(), 1u);
  EXPECT_EQ(first_record("m779_dbf", "C452"), "<none>");
  // The configuration record keeps what it held.
  EXPECT_EQ(first_record("m226_dbf", "C120").substr(0, 15), "INSTALACAO DEMO");

  EXPECT_EQ(backend.footers, std::vector<std::string>{kProgress});
  for (const char* alias : {"CG", "AH1", "AO9", "tmp_tpa"}) EXPECT_FALSE(driver.is_open(alias));
  EXPECT_EQ(velmo::testing::read_file(folder.path() / "sql1.log"), "");
}

TEST_P(VersionControlTest, SecondStartChangesNothing) {
  create_base_tables();
  CONFERIR_SE_TEM_OS_CAMPOS_DE_CONTROLE_DE_VERSOES_N_VERSAO(run, 2);
  const FieldList m226 = structure_of("m226_dbf");
  const FieldList m701 = structure_of("m701_dbf");
  const FieldList m779 = structure_of("m779_dbf");

  // A station whose user may not create or change tables: any attempt would be refused,
  // told on the footer and logged.
  const auto log = folder.path() / "sql1-second.log";
  auto second = restricted_station(false, log);
  CONFERIR_SE_TEM_OS_CAMPOS_DE_CONTROLE_DE_VERSOES_N_VERSAO(second->run, 2);

  EXPECT_EQ(second->backend.footers, std::vector<std::string>{kProgress});
  EXPECT_EQ(velmo::testing::read_file(log), "");
  EXPECT_EQ(structure_of("m226_dbf"), m226);
  EXPECT_EQ(structure_of("m701_dbf"), m701);
  EXPECT_EQ(structure_of("m779_dbf"), m779);
}

TEST_P(VersionControlTest, FieldsThatDifferAreKeptAndOnlyMissingOnesAppendedInOrder) {
  // An m226 of an older version: C5160 wider than this version's, C33146 of another type,
  // C5174 present, the rest missing.
  const FieldList older = {
      {"C120", 'C', 40}, {"C5160", 'C', 12}, {"C33146", 'D', 8}, {"C5174", 'C', 8}};
  make_table("m226_dbf", older, 1);

  CONFERIR_SE_TEM_OS_CAMPOS_DE_CONTROLE_DE_VERSOES_N_VERSAO(run, 2);

  FieldList expected = older;
  for (const auto& field : m226_fields()) {
    if (std::none_of(older.begin(), older.end(),
                     [&](const FieldDef& f) { return f.name == field.name; })) {
      expected.push_back(field);
    }
  }
  ASSERT_EQ(expected.size(), 4u + 43u);
  EXPECT_EQ(plain(structure_of("m226_dbf")), expected);
}

TEST_P(VersionControlTest, AnOlderM701IsCompletedAndAnExistingM779IsLeftAlone) {
  create_base_tables();
  make_table("m701_dbf", {{"C001", 'C', 3}, {"C346", 'C', 30}}, 2);
  const FieldList old_m779 = {{"C452", 'C', 8}, {"C451", 'D', 8}};
  make_table("m779_dbf", old_m779, 1);

  CONFERIR_SE_TEM_OS_CAMPOS_DE_CONTROLE_DE_VERSOES_N_VERSAO(run, 2);

  const FieldList m701 = plain(structure_of("m701_dbf"));
  const FieldList expected_m701 = {{"C001", 'C', 3}, {"C346", 'C', 30}, {"C262", 'D', 8},
                                   {"C263", 'C', 8}, {"C345", 'C', 9},  {"C347", 'C', 60}};
  EXPECT_EQ(m701, expected_m701);
  EXPECT_EQ(first_record("m701_dbf", "C001"), "1  ");
  EXPECT_EQ(plain(structure_of("m779_dbf")), old_m779);
  // The existing m779 still gets its index tag.
  EXPECT_EQ(driver.list_indexes("m779_dbf").size(), 1u);
}

TEST_P(VersionControlTest, ATableAnotherStationHasOpenKeepsItsStructureAndTheRunGoesOn) {
  create_base_tables();
  const FieldList before = structure_of("m226_dbf");
  auto other = other_station();
  ASSERT_TRUE(other->open("m226_dbf", "CG", sqldriver::OpenMode::Shared));

  // On the server the stamps would go into fields that are not there yet: they wait for a
  // later start as the fields do.
  testing::write_file(folder.path() / "vcolinux", "x");
  CONFERIR_SE_TEM_OS_CAMPOS_DE_CONTROLE_DE_VERSOES_N_VERSAO(run, 2);

  EXPECT_EQ(structure_of("m226_dbf"), before);
  EXPECT_TRUE(driver.table_exists("m701_dbf"));
  EXPECT_TRUE(driver.table_exists("m779_dbf"));
  EXPECT_EQ(backend.footers, std::vector<std::string>{kProgress});

  // Once the other station is gone, the next start completes the table and records the file.
  other.reset();
  CONFERIR_SE_TEM_OS_CAMPOS_DE_CONTROLE_DE_VERSOES_N_VERSAO(run, 2);
  EXPECT_EQ(structure_of("m226_dbf").size(), before.size() + 46);
  EXPECT_NE(first_record("m226_dbf", "C5164"), std::string(8, ' '));
}

TEST_P(VersionControlTest, AMissingM226IsToldAndTheOtherTablesAreStillMade) {
  run.settings.V_ESTACAO_OU_SERVIDOR = "E";
  keys.scripted.push(console::Key::of(console::Key::Kind::Enter));

  CONFERIR_SE_TEM_OS_CAMPOS_DE_CONTROLE_DE_VERSOES_N_VERSAO(run, 2);

  EXPECT_TRUE(footer_shown("Nao achou o arquivo m226_dbf"));
  EXPECT_TRUE(tone_sounded(900, 10));
  EXPECT_EQ(keys.scripted.pending(), 0u);
  EXPECT_TRUE(driver.table_exists("m701_dbf"));
  EXPECT_TRUE(driver.table_exists("m779_dbf"));
}

INSTANTIATE_TEST_SUITE_P(Engines, VersionControlTest,
                         ::testing::ValuesIn(velmo::testing::engines()),
                         velmo::testing::engine_test_name);

}  // namespace
}  // namespace velmo::versioning
