// The start-up data settings on both engines: how the data-platform marker is decided and
// written, reaching the server's folder through a station's drive (with a real mapping
// command), reading the marker back, and the whole of ROTINAS_INICIAIS.
#include "startup/data_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "data/tables.h"
#include "versioning/upkeep_fixture.h"

namespace velmo::startup {
namespace {

namespace fs = std::filesystem;
using console::Key;
using sqldriver::OpenMode;
using velmo::testing::UpkeepTest;

// C430 as stored: 41 characters wide, so a written letter and its 40 blanks fill it.
std::string marker(std::string text) {
  text.resize(41, ' ');
  return text;
}

class DataSettingsTest : public UpkeepTest {
 protected:
  fs::path drives;
  fs::path map_record;

  void SetUp() override {
    UpkeepTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (with_base_tables()) create_base_tables();
    drives = folder.path() / "drives";
    fs::create_directories(drives);
    map_record = folder.path() / "map-args";
    deploy.drive_root = drives.string();
    deploy.drive_map_command = (folder.path() / "map-drive").string();
    run.settings.V_ESTACAO_OU_SERVIDOR = "E";
    run.settings.V_LETRA_MAPEAMENTO_DO_SERVIDOR = "F";
    run.settings.V_DIRETORIO_SERVIDOR = "\\VELMO\\";
    run.settings.V_IP_DO_SERVIDOR = "10.0.0.5";
    run.settings.V_NOME_DO_COMPARTILHAMENTO = "velmo";
    // The stand-in mapping command records its arguments, one a line, and makes the drive's
    // folder with the server's product folder in it when `creates` is true.
    write_map_command(true);
  }

  void write_map_command(bool creates) {
    const fs::path script = deploy.drive_map_command;
    std::string text = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                       map_record.string() + "'\n";
    if (creates) text += "mkdir -p \"$1/VELMO\" && : > \"$1/VELMO/rorazevi.exe\"\n";
    text += "exit 0\n";
    testing::write_file(script, text);
    fs::permissions(script, fs::perms::owner_all);
  }

  // The built-in user's record (the first one) as another station changes it.
  void set_user(const std::string& c430, const std::string& c496) {
    auto other = other_station();
    ASSERT_TRUE(other->open("m001_dbf", "US", OpenMode::Shared));
    other->put("C430", c430);
    other->put("C496", c496);
    other->commit();
  }

  // The operator answers the yes/no question when it is on the footer row; the notices before
  // it run their time.
  bool answered = false;
  void answer(char key) {
    keys.before_read = [this, key](int) {
      const auto& shown = backend.footers;
      if (!answered && !shown.empty() && shown.back().ends_with("? (S/N)")) {
        keys.scripted.type(std::string(1, key));
        answered = true;
      }
    };
  }

  virtual bool with_base_tables() const { return true; }

  fs::path server_folder() const { return drives / "F" / "VELMO"; }

  std::string question() const {
    return "Mapear no SERVIDOR - \"net use F: \\\\10.0.0.5\\velmo\" ? (S/N)";
  }
};

struct MarkerCase {
  const char* c430;
  const char* c496;
  const char* role;
  bool vcolinux_here;
  const char* result;
  const char* stored;  // C430 afterwards
};

TEST_P(DataSettingsTest, TheMarkerIsDecidedInOrderOfPrecedence) {
  const MarkerCase cases[] = {
      // A decided marker wins over everything and is not written again.
      {"Wxyz", "8", "E", true, "W", "Wxyz"},
      {"Lxyz", "7", "S", false, "L", "Lxyz"},
      // The installation kind decides next, before any look at the network.
      {"", "7", "E", true, "W", "W"},
      {"", "8", "E", false, "L", "L"},
      {"w", "8", "E", false, "L", "L"},
      // The server looks for vcolinux in its own folder.
      {"", "", "S", true, "L", "L"},
      {"", "", "S", false, "W", "W"},
      {"X", "9", "S", true, "L", "L"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("C430 \"") + c.c430 + "\" C496 \"" + c.c496 + "\" role " + c.role);
    set_user(c.c430, c.c496);
    run.settings.V_ESTACAO_OU_SERVIDOR = c.role;
    if (c.vcolinux_here) {
      testing::write_file(folder.path() / "vcolinux", "");
    } else {
      fs::remove(folder.path() / "vcolinux");
    }
    backend.footers.clear();

    // A station would be asked to map its drive; no key is scripted, so a question fails.
    EXPECT_EQ(PEGA_VERSAO_DA_BASE_LINUX_OU_WINDOWS(run), c.result);
    EXPECT_EQ(first_record("m001_dbf", "C430"), marker(c.stored));
    EXPECT_TRUE(backend.footers.empty());
    EXPECT_FALSE(driver.is_open("US"));

    QUAL_A_VERSAO_DADOS_LINUX_OU_WINDOWS_N_VERSAO(run);
    EXPECT_EQ(run.settings.V_VERSAO_DOS_DADOS_LINUX_OU_WINDOWS_VERSAO, c.result);
  }
}

TEST_P(DataSettingsTest, AStationWhoseDriveAnswersLooksInTheServersFolderWithoutAsking) {
  fs::create_directories(server_folder());
  testing::write_file(server_folder() / "rorazevi.exe", "");

  EXPECT_EQ(PEGA_VERSAO_DA_BASE_LINUX_OU_WINDOWS(run), "W");
  EXPECT_EQ(first_record("m001_dbf", "C430"), marker("W"));
  EXPECT_EQ(backend.footers,
            std::vector<std::string>{"Conferindo Inconsistencias 001 - Mapeado no Servido ..."});
  EXPECT_FALSE(fs::exists(map_record));

  // vcolinux there makes it a Linux installation, whatever else is there.
  set_user("", "");
  testing::write_file(server_folder() / "vcolinux", "");
  EXPECT_EQ(PEGA_VERSAO_DA_BASE_LINUX_OU_WINDOWS(run), "L");
  EXPECT_EQ(first_record("m001_dbf", "C430"), marker("L"));

  // Neither file: undecided, nothing written.
  set_user("", "");
  fs::remove(server_folder() / "vcolinux");
  fs::remove(server_folder() / "rorazevi.exe");
  EXPECT_EQ(PEGA_VERSAO_DA_BASE_LINUX_OU_WINDOWS(run), " ");
  EXPECT_EQ(first_record("m001_dbf", "C430"), marker(""));
}

TEST_P(DataSettingsTest, ADriveThatAnswersWithoutTheServersFolderIsTold) {
  fs::create_directories(drives / "F");

  EXPECT_EQ(PEGA_VERSAO_DA_BASE_LINUX_OU_WINDOWS(run), " ");
  EXPECT_TRUE(footer_shown("Nao Achou o Diretorio F:\\VELMO\\"));
  EXPECT_EQ(first_record("m001_dbf", "C430"), marker(""));
  EXPECT_FALSE(fs::exists(map_record));
}

TEST_P(DataSettingsTest, DecliningToMapLeavesTheMarkerUndecided) {
  answer('n');

  EXPECT_EQ(PEGA_VERSAO_DA_BASE_LINUX_OU_WINDOWS(run), " ");
  EXPECT_TRUE(footer_shown("Mapeando \"net use F: \\\\10.0.0.5\\velmo\""));
  EXPECT_TRUE(footer_shown(question()));
  EXPECT_FALSE(fs::exists(map_record));
  EXPECT_EQ(first_record("m001_dbf", "C430"), marker(""));
  EXPECT_TRUE(answered);

  QUAL_A_VERSAO_DADOS_LINUX_OU_WINDOWS_N_VERSAO(run);
  EXPECT_EQ(run.settings.V_VERSAO_DOS_DADOS_LINUX_OU_WINDOWS_VERSAO, " ");
}

TEST_P(DataSettingsTest, MappingRunsTheCommandWithTheValuesAsArguments) {
  // A share name with a blank, which a shell would split, is one argument here.
  run.settings.V_NOME_DO_COMPARTILHAMENTO = "dados da empresa";
  answer('S');

  EXPECT_EQ(PEGA_VERSAO_DA_BASE_LINUX_OU_WINDOWS(run), "W");
  EXPECT_EQ(testing::read_file(map_record),
            (drives / "F").string() + "\n10.0.0.5\ndados da empresa\n");
  EXPECT_TRUE(footer_shown("mapeou"));
  EXPECT_TRUE(
      footer_shown("Mapear no SERVIDOR - \"net use F: \\\\10.0.0.5\\dados da empresa\" ? (S/N)"));
  EXPECT_EQ(first_record("m001_dbf", "C430"), marker("W"));
}

// Values that the Windows "net use" would refuse, or that the mapping command would take for
// options, never reach it: the operator is told the drive was not mapped.
TEST_P(DataSettingsTest, MappingRefusesValuesThatAreNotPlainNames) {
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"10.0.0.5", "velmo;touch pwned"},
      {"-oProxyCommand=touch pwned", "velmo"},
      {"10.0.0.5", "--version"},
  };
  for (const auto& [address, share] : refused) {
    SCOPED_TRACE(address + " " + share);
    run.settings.V_IP_DO_SERVIDOR = address;
    run.settings.V_NOME_DO_COMPARTILHAMENTO = share;
    answered = false;
    backend.footers.clear();
    answer('S');

    EXPECT_EQ(PEGA_VERSAO_DA_BASE_LINUX_OU_WINDOWS(run), " ");
    EXPECT_TRUE(answered);
    EXPECT_TRUE(footer_shown("nao mapeou"));
    EXPECT_FALSE(fs::exists(map_record));
    EXPECT_FALSE(fs::exists(drives / "F"));
    EXPECT_FALSE(fs::exists(folder.path() / "pwned"));
    EXPECT_EQ(first_record("m001_dbf", "C430"), marker(""));
  }
}

TEST_P(DataSettingsTest, AMappingThatFailsIsToldAndLeavesTheMarkerUndecided) {
  write_map_command(false);
  answer('S');

  EXPECT_EQ(PEGA_VERSAO_DA_BASE_LINUX_OU_WINDOWS(run), " ");
  EXPECT_TRUE(fs::exists(map_record));
  EXPECT_TRUE(footer_shown("nao mapeou"));
  EXPECT_FALSE(footer_shown("Nao Achou o Diretorio F:\\VELMO\\"));
  EXPECT_EQ(first_record("m001_dbf", "C430"), marker(""));
}

TEST_P(DataSettingsTest, MissingServerAddressAndShareAreToldAndTheOperatorIsStillAsked) {
  run.settings.V_IP_DO_SERVIDOR = "";
  run.settings.V_NOME_DO_COMPARTILHAMENTO = "";
  run.con.screen.write(24, 0, "footer before");
  const std::string footer_before = run.con.screen.row_text(24);
  answer('N');

  EXPECT_FALSE(MAPEAR_UNIDADE_DE_REDE_N_VERSAO(run, "F:", "", ""));
  // What was on the screen before comes back.
  EXPECT_EQ(run.con.screen.row_text(24), footer_before);
  EXPECT_TRUE(footer_shown("IP do Servidor Vazio - w_ip_do_servidor"));
  EXPECT_TRUE(footer_shown("Nome do Compartilhamento Vazio - w_nome_do_compartilhamento"));
  EXPECT_TRUE(footer_shown("Mapear no SERVIDOR - \"net use F: \\\\\\\" ? (S/N)"));
  EXPECT_TRUE(answered);
}

TEST_P(DataSettingsTest, AServerFolderLeadingOutOfTheDriveIsNeverReached) {
  run.settings.V_DIRETORIO_SERVIDOR = "\\..\\..\\";
  fs::create_directories(drives / "F");
  testing::write_file(folder.path() / "rorazevi.exe", "");

  EXPECT_EQ(MAPEAR_NO_SERVIDO_N_VERSAO(run), "N");
  EXPECT_TRUE(footer_shown("Nao Achou o Diretorio F:\\..\\..\\"));
}

// A user table without a key on the user code can hold the built-in user twice.
class DuplicateUserTest : public DataSettingsTest {
 protected:
  bool with_base_tables() const override { return false; }
};

TEST_P(DuplicateUserTest, OnlyTheFirstBuiltInUserRecordIsLookedAt) {
  make_table("m001_dbf", {{"C001", 'C', 3}, {"C430", 'C', 41}, {"C496", 'C', 1}}, 0);
  {
    auto other = other_station();
    ASSERT_TRUE(other->open("m001_dbf", "US", OpenMode::Shared));
    for (const auto& [code, kind] : {std::pair{"ADM", "7"}, {"VEL", "8"}, {"VEL", "7"}}) {
      other->append();
      other->put("C001", code);
      other->put("C496", kind);
      other->commit();
    }
  }

  EXPECT_EQ(PEGA_VERSAO_DA_BASE_LINUX_OU_WINDOWS(run), "L");
  auto other = other_station();
  ASSERT_TRUE(other->open("m001_dbf", "US", OpenMode::Shared));
  std::vector<std::string> stored;
  for (; !other->eof(); other->skip()) stored.push_back(other->get("C430"));
  EXPECT_EQ(stored, (std::vector<std::string>{marker(""), marker("L"), marker("")}));
  QUAL_A_VERSAO_DADOS_LINUX_OU_WINDOWS_N_VERSAO(run);
  EXPECT_EQ(run.settings.V_VERSAO_DOS_DADOS_LINUX_OU_WINDOWS_VERSAO, "L");
}

TEST_P(DataSettingsTest, WithoutTheBuiltInUserNothingIsDecided) {
  ASSERT_NO_THROW(database.sql("DELETE FROM m001_dbf;"));
  run.settings.V_ESTACAO_OU_SERVIDOR = "S";

  EXPECT_EQ(PEGA_VERSAO_DA_BASE_LINUX_OU_WINDOWS(run), " ");
  QUAL_A_VERSAO_DADOS_LINUX_OU_WINDOWS_N_VERSAO(run);
  EXPECT_EQ(run.settings.V_VERSAO_DOS_DADOS_LINUX_OU_WINDOWS_VERSAO, " ");
  EXPECT_TRUE(backend.footers.empty());
}

TEST_P(DataSettingsTest, TheMarkerIsReadBackWithoutItsBlanks) {
  const std::pair<const char*, const char*> cases[] = {
      {"  L", "L"}, {"W", "W"}, {"X", " "}, {"", " "}, {" w", " "}};
  for (const auto& [stored, read] : cases) {
    set_user(stored, "");
    QUAL_A_VERSAO_DADOS_LINUX_OU_WINDOWS_N_VERSAO(run);
    EXPECT_EQ(run.settings.V_VERSAO_DOS_DADOS_LINUX_OU_WINDOWS_VERSAO, read) << stored;
  }
  // An open user table stays open, on the record it was on.
  ASSERT_TRUE(data::G_CALLEXE_ABRE(run, "US"));
  QUAL_A_VERSAO_DADOS_LINUX_OU_WINDOWS_N_VERSAO(run);
  EXPECT_TRUE(driver.is_open("US"));
  EXPECT_EQ(driver.recno(), 1);
}

TEST_P(DataSettingsTest, TheMarkerWaitsForAnotherStationsLockOnTheUsersRecord) {
  set_user("", "8");
  auto other = other_station();
  ASSERT_TRUE(other->open("m001_dbf", "US", OpenMode::Shared));
  ASSERT_TRUE(other->lock());
  keys.before_read = [&](int reads) {
    if (reads == 2) other->unlock();
  };

  EXPECT_EQ(PEGA_VERSAO_DA_BASE_LINUX_OU_WINDOWS(run), "L");

  const std::string notice = "Este registro 1 esta em uso por outro usuario, tente mais tarde. US";
  EXPECT_EQ(std::count(backend.footers.begin(), backend.footers.end(), notice), 2);
  EXPECT_EQ(first_record("m001_dbf", "C430"), marker("L"));
}

TEST_P(DataSettingsTest, TheStartUpDataSettingsSettleTheMarkerAndRunTheUpkeep) {
  run.settings.V_ESTACAO_OU_SERVIDOR = "S";
  run.settings.W_EXE_PARA_GERAR = "G";
  set_user("", "7");
  testing::write_file(folder.path() / "velmo005", "program");

  ROTINAS_INICIAIS(run);

  EXPECT_EQ(run.settings.W_RORAZEVI_VCOLINUX_VELMOWIN, "G");
  EXPECT_EQ(first_record("m001_dbf", "C430"), marker("W"));
  EXPECT_TRUE(driver.table_exists("m701_dbf"));
  EXPECT_TRUE(driver.table_exists("m779_dbf"));
  EXPECT_NE(first_record("m226_dbf", "C5161"), std::string(8, ' '));
  EXPECT_EQ(first_record("m226_dbf", "C5164"), std::string(8, ' '));
  EXPECT_EQ(backend.footers,
            std::vector<std::string>{
                "Conferindo Inconsistencias 001 - Conferindo Estrutura de Tabelas ..."});
  for (const char* alias : {"US", "CG", "AH1", "AO9"}) EXPECT_FALSE(driver.is_open(alias));
}

INSTANTIATE_TEST_SUITE_P(Engines, DuplicateUserTest, ::testing::ValuesIn(velmo::testing::engines()),
                         velmo::testing::engine_test_name);
INSTANTIATE_TEST_SUITE_P(Engines, DataSettingsTest, ::testing::ValuesIn(velmo::testing::engines()),
                         velmo::testing::engine_test_name);

}  // namespace
}  // namespace velmo::startup
