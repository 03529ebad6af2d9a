// Saving the configuration form against the real servers, on both engines: the test
// connection, velmo.ini and its history record, the restore after a refused test, and the
// check at start that opens the form only when the file is missing or does not connect.
#include <gtest/gtest.h>

#include "config/current_folder.h"
#include "config/ini_connect.h"
#include "config/scrambled_file.h"
#include "config/velmo_ini.h"
#include "config/velmo_ini_writer.h"
#include "form_fixture.h"

namespace velmo::config {
namespace {

using testing::FormRun;
using testing::Place;
using velmo::testing::Engine;
using velmo::testing::TestDatabase;
using K = console::Key::Kind;
namespace t = testing;

class FormSave : public ::testing::TestWithParam<Engine> {
 protected:
  TestDatabase db{GetParam()};
  FormRun f;

  void SetUp() override {
    VELMO_REQUIRE_DATABASE(db);
    std::filesystem::create_directory("tmp");
  }

  std::string other_type() const { return db.type_letter() == "P" ? "M" : "P"; }

  // From the type entry: the type, then the four database entries filled; the form ends.
  void database_entries(const std::string& password) {
    f.type(db.type_letter());
    f.fill(db.host(), 33);
    f.fill(db.user(), 33);
    f.fill(password, 20);
    f.fill(db.name(), 33);
  }
  // The confirmation answered S and the alert closed.
  void confirm_and_close_alert() {
    f.type("S");
    f.press(K::Enter);
  }
  // Runs the form in create mode; returns the status the program ended with, or -1.
  int run_create() {
    try {
      CRIAR_O_ARQ_VELMO_INI(f.run, kCreateMode);
    } catch (const console::ProgramEnd& end) {
      return end.status;
    }
    return -1;
  }
  std::string history() { return read_scrambled_file(f.run, "tmp/velmo001.ini"); }
};

TEST_P(FormSave, AcceptedTestWritesBothFilesAndEndsTheRun) {
  // A server machine: Enter on the role entry goes straight to the database type.
  f.press(K::Enter);
  database_entries(db.password());
  confirm_and_close_alert();
  ASSERT_EQ(run_create(), 0);

  std::string type, user, password, database, host;
  ASSERT_TRUE(LER_ARQUIVO_INI(f.run, type, user, password, database, host));
  EXPECT_EQ(type, db.type_letter());
  EXPECT_EQ(user, db.user());
  EXPECT_EQ(password, db.password());
  EXPECT_EQ(database, db.name());
  EXPECT_EQ(host, db.host());
  std::string items[9];
  LER_DADOS_VELMO_INI(f.run, items[0], items[1], items[2], items[3], items[4], items[5], items[6],
                      items[7], items[8]);
  const std::string local = NOME_DO_DIRETORIO_ATUAL();
  EXPECT_EQ(items[0], local + "\\");
  EXPECT_EQ(items[1], "S");
  EXPECT_EQ(items[5], local + "\\");  // the server folder is the local folder
  EXPECT_EQ(items[3], "N");

  ASSERT_EQ(f.backend.alerts.size(), 1u);
  EXPECT_EQ(
      f.backend.alerts[0],
      (std::vector<std::string>{"Arquivo de Configuracao gravado, entre novamente no sistema"}));
  EXPECT_GE(f.run.settings.NCNN, 1);
  EXPECT_EQ(f.con.screen.row_text(12), std::string(80, ' '));  // the common stop's clear screen

  // A second save, as a station, adds its record after the first.
  const std::string first = history();
  EXPECT_EQ(first.find("<<-Item->>"), 2u);
  f.type("E");
  f.fill("10.0.0.5", 15);
  f.type("F");
  f.type("S");
  f.fill("SISTEMA", 40);
  f.fill("\\PASTA", 40);
  f.type("M");
  f.type("N");
  database_entries(db.password());
  confirm_and_close_alert();
  ASSERT_EQ(run_create(), 0);
  const std::string both = history();
  ASSERT_EQ(both.substr(0, first.size()), first);
  const std::string second = both.substr(first.size());
  EXPECT_EQ(second,
            "__<<-Item->>__cria_velmo_ini__wDiretorio__" + local +
                "__w_servidor_ou_estacao__E__w_ip_servidor__10.0.0.5__wLetraMapeamento__F__"
                "wCompartilhamento__SISTEMA__wDir_Servidor__\\PASTA\\__wManterMapeamento__S__"
                "wAtualManuAuto__M__atual_rorazevi__N__NovoCampo__ __<<-Fim_Item->>__");
  EXPECT_EQ(both.find(db.password()), std::string::npos);
  LER_DADOS_VELMO_INI(f.run, items[0], items[1], items[2], items[3], items[4], items[5], items[6],
                      items[7], items[8]);
  EXPECT_EQ(items[5], "\\PASTA\\");
  EXPECT_FALSE(f.ever_shown(db.password()));
}

TEST_P(FormSave, RefusedTestGivesTheFormBackAsTyped) {
  const std::string wrong = "Nao" + std::to_string(static_cast<int>(GetParam())) + "Entra#9";
  f.type("E");
  f.fill("10.0.0.5", 15);
  f.type("F");
  f.type("S");
  f.fill("SISTEMA", 40);
  f.fill("\\PASTA", 40);
  f.type("A");
  f.type("S");
  database_entries(wrong);
  f.type("S");               // confirmed
  f.dismiss_notice();        // the refusal notice
  f.press(K::Enter, 8);      // the form again, from the role to the type entry
  f.type(db.type_letter());  // the type of the last attempt: the typed values stay
  f.press(K::Up);
  f.type(other_type());  // another type: its defaults
  f.press(K::Esc);

  EXPECT_FALSE(CRIAR_O_ARQ_VELMO_INI(f.run, kCreateMode));
  EXPECT_TRUE(f.footer_said(kConnectionRefused));
  EXPECT_FALSE(std::filesystem::exists("velmo.ini"));
  EXPECT_FALSE(std::filesystem::exists("tmp/velmo001.ini"));

  // The reads: ... the confirmation, the notice, then the form drawn again on the role entry
  // with the folder as it was typed (no closing backslash).
  const auto trail = f.cursor_trail();
  const std::size_t again = trail.size() - 12;
  EXPECT_EQ(f.keys.seen[again - 1].row_text(24).find(kConnectionRefused), 21u);
  EXPECT_EQ(trail[again], t::kRole);
  const console::Screen& redrawn = f.keys.seen[again];
  EXPECT_EQ(redrawn.row_text(13).substr(26, 8), "\\PASTA  ");
  EXPECT_EQ(redrawn.row_text(10).substr(33, 8), "10.0.0.5");
  EXPECT_EQ(redrawn.row_text(19).substr(35, db.user().size()), db.user());
  // Same type: typed values kept; another type: that type's defaults.
  EXPECT_EQ(trail[trail.size() - 3], t::kHost);
  EXPECT_EQ(f.keys.seen[trail.size() - 3].row_text(18).substr(35, 10), db.host() + " ");
  EXPECT_EQ(f.keys.seen[trail.size() - 3].row_text(19).substr(35, db.user().size()), db.user());
  const std::string other_user = other_type() == "P" ? "postgres " : "root ";
  EXPECT_EQ(f.keys.seen.back().row_text(19).substr(35, other_user.size()), other_user);

  const std::string log = velmo::testing::read_file(f.folder.path() / "sql1.log");
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(log.find(wrong), std::string::npos) << log;
  EXPECT_FALSE(f.ever_shown(wrong));
}

TEST_P(FormSave, AtStartAConnectingFileOpensNoForm) {
  const VelmoIniValues stored{"\\VELMO", "S",           "",        "N",      "",
                              "",        "S",           "A",       "S",      db.type_letter(),
                              db.user(), db.password(), db.name(), db.host()};
  ASSERT_TRUE(write_velmo_ini(f.run, stored));
  const std::string before = velmo::testing::read_file("velmo.ini");
  EXPECT_TRUE(POSSUI_OU_CRIA_VELMO_INI_N_VERSAO(f.run));
  EXPECT_TRUE(f.keys.seen.empty());
  EXPECT_GE(f.run.settings.NCNN, 1);
  EXPECT_EQ(velmo::testing::read_file("velmo.ini"), before);
  EXPECT_FALSE(std::filesystem::exists("tmp/velmo001.ini"));
}

TEST_P(FormSave, AtStartAFileThatDoesNotConnectOpensTheRepairForm) {
  for (const char* answer : {"N", "S"}) {
    SCOPED_TRACE(answer);
    FormRun g;
    const VelmoIniValues stored{"\\VELMO", "S",          "",        "N",      "",
                                "",        "S",          "A",       "S",      db.type_letter(),
                                db.user(), "nao-e-esta", db.name(), db.host()};
    ASSERT_TRUE(write_velmo_ini(g.run, stored));
    g.dismiss_notice();  // the refusal at start
    g.press(K::Esc);
    g.type(answer);  // "Finalizar"
    int status = -1;
    bool connected = true;
    try {
      connected = POSSUI_OU_CRIA_VELMO_INI_N_VERSAO(g.run);
    } catch (const console::ProgramEnd& end) {
      status = end.status;
    }
    if (std::string(answer) == "N") {
      EXPECT_FALSE(connected);
      EXPECT_EQ(status, -1);
    } else {
      EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(g.run.settings.NCNN, 0);
    EXPECT_TRUE(g.footer_said(kConnectionRefused));
    // The form opened with the stored values, the password not shown.
    ASSERT_EQ(g.keys.seen.size(), 3u);
    const console::Screen& form = g.keys.seen[1];
    EXPECT_EQ(form.row_text(19).substr(35, db.user().size() + 1), db.user() + " ");
    EXPECT_EQ(form.row_text(17).substr(35, 1), db.type_letter());
    EXPECT_EQ(form.row_text(20).substr(35, 40), std::string(40, ' '));
    EXPECT_FALSE(g.ever_shown("nao-e-esta"));
    EXPECT_NE(g.keys.seen[2].row_text(24).find("Finalizar ? (S/N)"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, FormSave, ::testing::ValuesIn(velmo::testing::engines()),
                         velmo::testing::engine_test_name);

}  // namespace
}  // namespace velmo::config
