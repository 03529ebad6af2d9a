// MAIN on a virtual screen: the start-up steps in order, the settings they leave, the stop.
#include "startup/main_sequence.h"

#include <gtest/gtest.h>

#include "config/velmo_ini_writer.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace velmo::startup {
namespace {

using testing::TestRun;

int run_main(TestRun& t, std::optional<std::string> argument) {
  try {
    MAIN(t.run, std::move(argument));
  } catch (const console::ProgramEnd& end) {
    return end.status;
  }
  ADD_FAILURE() << "MAIN returned";
  return -1;
}

TEST(MainSequence, WithoutConfigurationEndsAfterTheStartScreen) {
  testing::TempDir dir;
  testing::InFolder in(dir.path());
  TestRun t;
  t.run.settings.NCNN = 7;
  t.con.W_SEQ_DE_MENSAGEM = 9;
  // The configuration form opens: Esc, and N to "Finalizar", so start-up goes on, without a
  // database: the start-up data settings cannot open the user table, which the operator
  // acknowledges before the data layer's stop.
  t.keys.push(console::Key::of(console::Key::Kind::Esc));
  t.keys.type("N");
  t.keys.push(console::Key::of(console::Key::Kind::Enter));

  EXPECT_EQ(run_main(t, std::nullopt), 1);
  ASSERT_EQ(t.backend.alerts.size(), 1u);
  EXPECT_EQ(t.backend.alerts[0].front().rfind("Nao conseguiu abrir o arquivo m001_dbf", 0), 0u);

  ASSERT_FALSE(t.backend.footers.empty());
  EXPECT_EQ(t.backend.footers.front(), "Conferindo Inconsistencias 001 - Iniciando ... ...");
  const RunSettings& s = t.run.settings;
  EXPECT_EQ(s.NCNN, 0);
  EXPECT_EQ(s.W_ARQ__PARAM, "");
  EXPECT_EQ(s.V_SENHA_DO_ZIP.size(), 24u);
  EXPECT_EQ(t.con.env.date_format, "dd/mm/yyyy");
  EXPECT_TRUE(s.VLINUXBD);
  EXPECT_EQ(s.WDIRETORIO, "");
  EXPECT_EQ(s.WATUALIZACAOAUTOMATICAMANUAL, "A");
  EXPECT_EQ(s.WATUAL_RORAZEVI, "S");
  EXPECT_EQ(s.V_ESTACAO_OU_SERVIDOR, "");
  // Nothing but the driver's log of the refused open is left in the folder.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "sql1.log");
  }
}

TEST(MainSequence, KeepsTheArgumentAsTypedAndReadsTheItems) {
  testing::TempDir dir;
  testing::InFolder in(dir.path());
  TestRun t;
  config::VelmoIniValues values;
  values.local_folder = "\\VELMO";
  values.role = "E";
  values.server_address = "192.168.0.10";
  values.drive_letter = "F";
  values.share = "SISTEMA";
  values.server_folder = "\\VELMO";
  values.keep_mapping = "S";
  values.update_mode = "M";
  values.update_console = "N";
  values.type = "P";
  values.user = "postgres";
  // A loopback host: the connection at start is refused without traffic leaving the machine.
  values.host = "127.0.0.1";
  values.database = "velmo_nao_existe";
  ASSERT_TRUE(config::write_velmo_ini(t.run, values));
  // The refused connection's notice takes a key, the repair form Esc, "Finalizar" N, and the
  // alert of the user table that cannot be opened without a database another key.
  t.keys.push(console::Key::of(console::Key::Kind::Other));
  t.keys.push(console::Key::of(console::Key::Kind::Esc));
  t.keys.type("N");
  t.keys.push(console::Key::of(console::Key::Kind::Enter));

  EXPECT_EQ(run_main(t, std::string("ve180503.Windows")), 1);

  const RunSettings& s = t.run.settings;
  EXPECT_EQ(s.W_ARQ__PARAM, "ve180503.Windows");
  EXPECT_EQ(s.WDIRETORIO, "\\VELMO\\");
  EXPECT_EQ(s.W_SERVIDOR_OU_ESTACAO, "E");
  EXPECT_EQ(s.WLETRAMAPEAMENTO, "F");
  EXPECT_EQ(s.WDIR_SERVIDOR, "\\VELMO\\");
  EXPECT_EQ(s.WMANTERMAPEAMENTO, "S");
  EXPECT_EQ(s.WATUALIZACAOAUTOMATICAMANUAL, "M");
  EXPECT_EQ(s.WATUAL_RORAZEVI, "N");
  EXPECT_EQ(s.V_DIRETORIO_SERVIDOR, "\\VELMO\\");
  EXPECT_EQ(s.V_LETRA_MAPEAMENTO_DO_SERVIDOR, "F");
  EXPECT_EQ(s.V_ATUAL_ESTACAO_AUTOMATICO_OU_MANUAL, "M");
}

}  // namespace
}  // namespace velmo::startup
