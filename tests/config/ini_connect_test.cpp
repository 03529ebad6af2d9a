// The connection at start from velmo.ini, on both engines: the settings it leaves, what the
// operator is told, and what sql1.log says about a refused connection.
#include "config/ini_connect.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "config/scrambled_file.h"
#include "config/velmo_ini_writer.h"
#include "data/server_connect.h"
#include "form_fixture.h"
#include "support/engine_context.h"

namespace velmo::config {
namespace {

using velmo::testing::Engine;
using velmo::testing::TestDatabase;

VelmoIniValues values_for(const TestDatabase& db, const std::string& password) {
  VelmoIniValues v;
  v.local_folder = "\\VELMO";
  v.role = "S";
  v.drive_letter = "N";
  v.keep_mapping = "S";
  v.update_mode = "A";
  v.update_console = "S";
  v.type = db.type_letter();
  v.user = db.user();
  v.password = password;
  v.database = db.name();
  v.host = db.host();
  return v;
}

class ConnectAtStart : public ::testing::TestWithParam<Engine> {
 protected:
  TestDatabase db{GetParam()};
  testing::FormRun f;
  void SetUp() override { VELMO_REQUIRE_DATABASE(db); }
};

TEST_P(ConnectAtStart, ConnectsAndKeepsTheConnectionSettings) {
  ASSERT_TRUE(write_velmo_ini(f.run, values_for(db, db.password())));
  EXPECT_TRUE(CONECTOU_COM_O_BANCO_DE_DADOS(f.run));
  const RunSettings& s = f.run.settings;
  EXPECT_GE(s.NCNN, 1);
  EXPECT_EQ(s.V_TIPO_BD, db.type_letter());
  EXPECT_EQ(s.V_IP_BANCO_DADOS, db.host());
  EXPECT_EQ(s.V_DATABASE_BD, db.name());
  EXPECT_EQ(s.V_USER_ROOT_BD, db.user());
  EXPECT_EQ(s.V_SENHA_ROOT_BD, db.password());
  EXPECT_TRUE(f.footer_said("Conectando com o Banco de Dados ..."));
  EXPECT_FALSE(f.footer_said(kConnectionRefused));
  // The connection serves the run's tables: the default connection answers.
  EXPECT_FALSE(f.db.table_exists("velmo_no_such_table_dbf"));
}

TEST_P(ConnectAtStart, AWrongPasswordIsReportedAndLoggedWithoutThePassword) {
  const std::string wrong = "Errada#" + std::to_string(static_cast<int>(GetParam())) + "xq";
  ASSERT_TRUE(write_velmo_ini(f.run, values_for(db, wrong)));
  f.run.settings.NCNN = 5;
  f.dismiss_notice();
  EXPECT_FALSE(CONECTOU_COM_O_BANCO_DE_DADOS(f.run));
  const RunSettings& s = f.run.settings;
  EXPECT_EQ(s.NCNN, 0);
  EXPECT_EQ(s.W_TEM_ARQ_VELMO_INI, "N");
  EXPECT_FALSE(s.V_TIPO_BD.has_value());
  EXPECT_FALSE(s.V_SENHA_ROOT_BD.has_value());
  EXPECT_TRUE(f.footer_said(kConnectionRefused));
  // A refused password is the configuration's to fix: never waited for as a busy server.
  EXPECT_FALSE(f.footer_said(data::kServerBusyNotice));
  // The notice stood for the whole wait on the footer row.
  ASSERT_FALSE(f.keys.seen.empty());
  EXPECT_NE(f.keys.seen.back().row_text(24).find(kConnectionRefused), std::string::npos);

  const std::string log = velmo::testing::read_file(f.folder.path() / "sql1.log");
  EXPECT_FALSE(log.empty());
  EXPECT_NE(log.find(db.user()), std::string::npos) << log;
  EXPECT_EQ(log.find(wrong), std::string::npos) << log;
  EXPECT_FALSE(f.ever_shown(wrong));
}

// The server refuses the configured user for having too many sessions (its one session held
// by another program) for the whole wait: the run stops with the alert, without the form's
// signal and with velmo.ini as it was.
TEST_P(ConnectAtStart, AServerBusyForTheWholeWaitStopsTheRunAndLeavesVelmoIni) {
  const std::string user = "bz" + db.name().substr(2);
  const std::string password = "Busy-pw1";
  db.sql(testing::engine_context(GetParam())
             .limited_user_sql(db.name(), user, password, db.user(), 1));
  auto holder = std::make_unique<sqldriver::Driver>(f.folder.path() / "holder.log");
  VelmoIniValues values = values_for(db, password);
  values.user = user;
  ASSERT_GT(holder->add_connection(db.type_code(), "HST=" + db.host() + ";DTB=" + db.name() +
                                                       ";UID=" + user + ";PWD=" + password),
            0);
  ASSERT_TRUE(write_velmo_ini(f.run, values));
  const std::string ini = velmo::testing::read_file(f.folder.path() / "velmo.ini");
  f.press(console::Key::Kind::Enter);  // the alert's "Ok"

  std::optional<int> status;
  try {
    CONECTOU_COM_O_BANCO_DE_DADOS(f.run);
  } catch (const console::ProgramEnd& end) {
    status = end.status;
  }
  holder.reset();
  db.sql(testing::engine_context(GetParam()).drop_user_sql(user, db.user()));

  EXPECT_EQ(status, 1);
  EXPECT_TRUE(f.footer_said(data::kServerBusyNotice));
  EXPECT_FALSE(f.footer_said(kConnectionRefused));
  std::string alerts;
  for (const auto& alert : f.backend.alerts)
    for (const auto& line : alert) alerts += line + "|";
  EXPECT_NE(alerts.find("O servidor de banco de dados esta ocupado"), std::string::npos) << alerts;
  // The pauses ran on the run's clock for the whole wait, and the last was not cut short; the
  // alert's tone is the only other wait.
  const auto waited = f.clock.slept();
  EXPECT_GE(waited, data::kBusyWaitLimit);
  EXPECT_LE(waited, data::kBusyWaitLimit + data::kLongestBusyPause + std::chrono::seconds(1));
  EXPECT_EQ(f.run.settings.NCNN, 0);
  EXPECT_NE(f.run.settings.W_TEM_ARQ_VELMO_INI, "N");
  EXPECT_EQ(velmo::testing::read_file(f.folder.path() / "velmo.ini"), ini);
  const std::string log = velmo::testing::read_file(f.folder.path() / "sql1.log");
  EXPECT_NE(log.find("stayed busy"), std::string::npos) << log;
  EXPECT_EQ(log.find(password), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Engines, ConnectAtStart, ::testing::ValuesIn(velmo::testing::engines()),
                         velmo::testing::engine_test_name);

TEST(ConnectAtStartWithoutBlock, MissingOrUnreadableFileIsReportedAndNothingConnects) {
  for (const bool present : {false, true}) {
    testing::FormRun f;
    if (present) {
      // Scrambled with another key: the text holds no "-VELMO=".
      velmo::Run other = f.run;
      other.settings.V_SENHA_B_D = "OutraChaveDados";
      ASSERT_TRUE(write_velmo_ini(other, VelmoIniValues{"\\V", "S", "", "N", "", "", "S", "A", "S",
                                                        "P", "u", "", "d", "127.0.0.1"}));
    }
    f.run.settings.NCNN = 3;
    f.dismiss_notice();
    EXPECT_FALSE(CONECTOU_COM_O_BANCO_DE_DADOS(f.run)) << present;
    EXPECT_EQ(f.run.settings.NCNN, 3);
    EXPECT_TRUE(f.footer_said("nao achou o arquivo \"velmo.ini\""));
    EXPECT_FALSE(f.footer_said("Conectando com o Banco de Dados ..."));
    EXPECT_FALSE(std::filesystem::exists(f.folder.path() / "sql1.log"));
  }
}

}  // namespace
}  // namespace velmo::config
