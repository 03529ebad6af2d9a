// The configuration at start with the real program: the form in an 80x25 terminal (tmux)
// creating velmo.ini for a live PostgreSQL, the next start connecting with it, and a file that
// names a wrong password.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "config/current_folder.h"
#include "config/form_state.h"
#include "config/velmo_ini_writer.h"
#include "e2e/e2e_support.h"
#include "run/scrambling.h"

namespace velmo::testing {
namespace {

using testing::Engine;

// The plain text of a scrambled file of the product folder.
std::string unscrambled(const fs::path& file) {
  std::string bytes = testing::read_file(file);
  if (!bytes.empty() && bytes.back() == '\x1A') bytes.pop_back();
  return run::CRIPTOGRAFA_DADO(bytes, deployment().data_key, deployment().generator);
}

TEST(ConfigFormTerminal, CreatesVelmoIniForALivePostgreSQLAndTheNextStartConnects) {
  ASSERT_FALSE(testing::command_output("command -v tmux").empty())
      << "tmux is needed for this test";
  testing::TestDatabase db(Engine::PostgreSQL);
  VELMO_REQUIRE_DATABASE(db);
  ProductFolder product(db);
  std::string message;
  ASSERT_TRUE(product.create_base_tables(&message)) << message;
  fs::create_directory(product / "tmp");
  const fs::path status_file = product.outside() / "status";

  Tmux tmux(product.outside(), "cd " + testing::shell_quoted(product.path().string()) +
                                   " && env LANG=C.UTF-8 LC_ALL=C.UTF-8 VELMOATUALIZA_CONF=" +
                                   testing::shell_quoted(deployment_settings_file().string()) +
                                   server_environment() + " " +
                                   testing::shell_quoted(launcher_binary().string()) +
                                   "; echo $? > " + testing::shell_quoted(status_file.string()));

  // The form, drawn whole.
  auto rows = pane_rows(tmux.wait_for("Servidor/Estacao..........:"));
  ASSERT_GE(rows.size(), 25u) << tmux.panes_seen.back();
  EXPECT_EQ(rows[0].substr(29, 22), ">>> VELMO SISTEMAS <<<");
  const std::string local = config::folder_as_item(product.path().string());
  EXPECT_EQ(rows[4], form_folder_row(local));
  EXPECT_EQ(rows[1][0], '#');
  EXPECT_EQ(rows[9].substr(5, 29), "Servidor/Estacao..........: S");
  EXPECT_EQ(rows[11].substr(40, 29), "Manter o Mapeamento? S/N..: S");
  EXPECT_EQ(rows[17].substr(5, 29), "(P-Postgresql / M-MySql)....:");
  EXPECT_EQ(rows[21].substr(5, 29), "Banco de Dados (DataBase)...:");
  EXPECT_NE(rows[24].find("ESC-Volta       Alt_F-Ajuda       F2-Tabelas"), std::string::npos);

  // A server machine: Enter on the role goes to the type; "P" brings the PostgreSQL defaults.
  tmux.keys("Enter");
  tmux.text("P");
  rows = pane_rows(tmux.wait_for("127.0.0.1"));
  EXPECT_EQ(rows[18].substr(35, 10), "127.0.0.1 ");
  EXPECT_EQ(rows[19].substr(35, 9), "postgres ");
  EXPECT_EQ(rows[13].substr(26, local.size() + 1), local + " ");  // the server folder
  tmux.keys("Enter");
  tmux.text(config::pad_to(db.user(), 33));
  tmux.text(config::pad_to(db.password(), 20));
  tmux.text(config::pad_to(db.name(), 33));

  tmux.wait_for("Confirma os Dados ? (S/N)");
  tmux.text("S");
  rows = pane_rows(tmux.wait_for("Arquivo de Configuracao gravado, entre novamente no"));
  EXPECT_EQ(rows[10].substr(14, 51), "Arquivo de Configuracao gravado, entre novamente no");
  EXPECT_EQ(rows[11].substr(36, 7), "sistema");
  EXPECT_EQ(rows[13].substr(37, 4), " Ok ");
  tmux.keys("Enter");

  for (int i = 0; i < 400 && !fs::exists(status_file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(status_file)) << tmux.pane();
  EXPECT_EQ(testing::read_file(status_file), "0\n");
  for (const auto& pane : tmux.panes_seen) EXPECT_EQ(pane.find(db.password()), std::string::npos);

  // What the form saved: the database block and the items of a server machine.
  const std::string text = unscrambled(product / "velmo.ini");
  EXPECT_EQ(text.substr(0, 188),
            "-VELMO=P" + config::pad_to(db.user(), 20) + config::pad_to(db.password(), 20) +
                config::pad_to(db.name(), 20) + config::pad_to("127.0.0.1", 120));
  EXPECT_EQ(text.substr(188), local + "__S____N____" + local + "\\__S__A__S__NovoCampo __");
  const std::string history = unscrambled(product / "tmp" / "velmo001.ini");
  EXPECT_EQ(history.find("__<<-Item->>__cria_velmo_ini__wDiretorio__" + local + "__"), 0u);
  EXPECT_EQ(history.find(db.password()), std::string::npos);
  EXPECT_FALSE(product.has("sql1.log") &&
               testing::read_file(product / "sql1.log").find(db.password()) != std::string::npos);

  // Started again, the program connects with it and goes on past the configuration.
  const RunOutcome again = product.launch({});
  EXPECT_EQ(again.status, 0) << again.transcript();
  EXPECT_TRUE(again.showed("Conectando com o Banco de Dados ...")) << again.transcript();
  EXPECT_FALSE(again.showed(kRefused)) << again.transcript();
  EXPECT_FALSE(again.showed("Finalizar ? (S/N)")) << again.transcript();
}

// A velmo.ini that is there but cannot be read is reported as missing and the form follows:
// a folder, a FIFO (which must not hold the run), and a read that fails with an I/O error.
TEST(UnreadableVelmoIni, IsReportedAsMissingAndTheFormFollows) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const std::vector<Case> cases = {
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"i/o error", [](const fs::path& p) { fs::create_symlink("/proc/self/mem", p); }},
  };
  for (const auto& test : cases) {
    testing::TempDir folder;
    test.make(folder.path() / "velmo.ini");
    // The notice takes the first Esc, the form the second, and S ends at "Finalizar".
    const RunOutcome outcome =
        run_program(launcher_binary(), {}, folder.path(), "\x1b\x1bS",
                    {{"VELMOATUALIZA_CONF", deployment_settings_file().string()}}, 60);
    EXPECT_EQ(outcome.status, 0) << test.what << "\n" << outcome.transcript() << outcome.errors;
    EXPECT_EQ(outcome.errors, "") << test.what;
    EXPECT_TRUE(outcome.showed_in_order({"nao achou o arquivo \"velmo.ini\"",
                                         "ESC-Volta       Alt_F-Ajuda       F2-Tabelas",
                                         "Finalizar ? (S/N)"}))
        << test.what << "\n"
        << outcome.transcript();
  }
}

// Whether the terminal in the pane reports mouse events just now.
bool mouse_reporting(Tmux& tmux) {
  return tmux.show("#{mouse_standard_flag}#{mouse_button_flag}#{mouse_any_flag}") != "000\n";
}

// Create mode with a default database password longer than the one typed: the masked entry
// stores exactly what was typed, so the connection test passes and the file is saved. The
// terminal reports the mouse only while the alert box waits.
TEST(ConfigFormTerminal, TheTypedPasswordReplacesTheHiddenDefaultAndOnlyTheAlertTakesClicks) {
  ASSERT_FALSE(testing::command_output("command -v tmux").empty())
      << "tmux is needed for this test";
  testing::TestDatabase db(Engine::PostgreSQL);
  VELMO_REQUIRE_DATABASE(db);
  ProductFolder product(db);
  std::string message;
  ASSERT_TRUE(product.create_base_tables(&message)) << message;
  // A default that the test password does not cover: its hidden end would show as a wrong one.
  const std::string default_password = "velmo123velmo123zzzz";
  ASSERT_LT(db.password().size(), default_password.size());
  std::string settings = testing::read_file(deployment_settings_file());
  const std::size_t line = settings.find("\ndefault_database_password=") + 1;
  settings.replace(line, settings.find('\n', line) - line,
                   "default_database_password=" + default_password);
  const fs::path conf = product.outside() / "velmoatualiza.conf";
  testing::write_file(conf, settings);
  const fs::path status_file = product.outside() / "status";

  Tmux tmux(product.outside(), "cd " + testing::shell_quoted(product.path().string()) +
                                   " && env LANG=C.UTF-8 LC_ALL=C.UTF-8 VELMOATUALIZA_CONF=" +
                                   testing::shell_quoted(conf.string()) + server_environment() +
                                   " " + testing::shell_quoted(launcher_binary().string()) +
                                   "; echo $? > " + testing::shell_quoted(status_file.string()));
  tmux.wait_for("Servidor/Estacao..........:");
  EXPECT_FALSE(mouse_reporting(tmux)) << "the form takes no clicks";

  tmux.keys("Enter");
  tmux.text("P");
  tmux.wait_for("127.0.0.1");
  tmux.keys("Enter");
  tmux.text(config::pad_to(db.user(), 33));
  tmux.text(db.password());  // shorter than the default, then Enter
  tmux.keys("Enter");
  tmux.text(config::pad_to(db.name(), 33));
  tmux.wait_for("Confirma os Dados ? (S/N)");
  EXPECT_FALSE(mouse_reporting(tmux));
  tmux.text("S");
  const std::string saved = tmux.wait_for("Arquivo de Configuracao gravado");
  ASSERT_NE(saved.find("Arquivo de Configuracao gravado"), std::string::npos) << saved;
  EXPECT_TRUE(mouse_reporting(tmux)) << "the alert box takes clicks";
  tmux.keys("Enter");

  for (int i = 0; i < 400 && !fs::exists(status_file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(status_file)) << tmux.pane();
  EXPECT_EQ(testing::read_file(status_file), "0\n");
  for (const auto& pane : tmux.panes_seen) {
    EXPECT_EQ(pane.find(db.password()), std::string::npos);
    EXPECT_EQ(pane.find("velmo123"), std::string::npos);
  }
  const std::string text = unscrambled(product / "velmo.ini");
  EXPECT_EQ(text.substr(28, 20), config::pad_to(db.password(), 20));
}

// Nothing of the form covers the frame's right side or a label, cell by cell: the create-mode
// host entry (120 blanks from column 35) and a deep local folder, which ends a blank before the
// version label, on the first draw; then, repairing a file that does not connect, the same
// folder and a long server address, share and server folder.
TEST(ConfigFormTerminal, NothingCoversTheRightSideOfTheFrame) {
  ASSERT_FALSE(testing::command_output("command -v tmux").empty())
      << "tmux is needed for this test";
  testing::TempDir root;
  const fs::path folder = root.path() / ("product-folder-" + std::string(50, 'f'));
  fs::create_directory(folder);
  const fs::path status_file = root.path() / "status";
  auto start = [&] {
    fs::remove(status_file);
    // A port nothing listens on: a stored configuration is refused at once.
    return std::string(
        "cd " + testing::shell_quoted(folder.string()) +
        " && env LANG=C.UTF-8 LC_ALL=C.UTF-8 PGHOST=127.0.0.1 PGPORT=1 VELMOATUALIZA_CONF=" +
        testing::shell_quoted(deployment_settings_file().string()) + " " +
        testing::shell_quoted(launcher_binary().string()) + "; echo $? > " +
        testing::shell_quoted(status_file.string()));
  };
  const std::string local = config::folder_as_item(folder.string());
  auto side_kept = [](const std::vector<std::string>& rows, const std::string& when) {
    ASSERT_GE(rows.size(), 24u) << when;
    for (int r = 1; r <= 23; ++r) {
      EXPECT_EQ(rows[r].size(), 80u) << when << " row " << r;
      EXPECT_EQ(rows[r][79], '#') << when << " row " << r << ": " << rows[r];
    }
  };
  auto wait_end = [&] {
    for (int i = 0; i < 400 && !fs::exists(status_file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(fs::exists(status_file));
  };

  {
    Tmux tmux(root.path(), start());
    auto rows = pane_rows(tmux.wait_for("Servidor/Estacao..........:"));
    side_kept(rows, "first draw");
    ASSERT_GT(local.size(), 56u);
    EXPECT_EQ(rows[4], form_folder_row(local));

    tmux.keys("Escape");
    tmux.wait_for("Finalizar ? (S/N)");
    tmux.text("S");
    wait_end();
  }

  config::VelmoIniValues values{"\\X",
                                "E",
                                std::string(50, 'a'),
                                "F",
                                std::string(60, 's'),
                                "\\" + std::string(60, 'd') + "\\",
                                "S",
                                "A",
                                "S",
                                "P",
                                "velmo",
                                "pw",
                                "velmo",
                                "127.0.0.1"};
  testing::write_file(folder / "velmo.ini",
                      run::CRIPTOGRAFA_DADO(config::compose_velmo_ini_text(values),
                                            deployment().data_key, deployment().generator) +
                          "\x1A");
  {
    Tmux tmux(root.path(), start());
    // The pane loses the notice's closing blank: trailing blanks are not captured.
    const std::string refused = tmux.wait_for("Erro de Conexao , olhe o sql1.log");
    ASSERT_NE(refused.find("Erro de Conexao , olhe o sql1.log"), std::string::npos) << refused;
    tmux.keys("Escape");
    auto rows = pane_rows(tmux.wait_for("Servidor/Estacao..........:"));
    side_kept(rows, "repair form");
    EXPECT_EQ(rows[4], form_folder_row(local));
    EXPECT_EQ(rows[11], "#    Letra do Mapeamento.......: F      Manter o Mapeamento? S/N..: S" +
                            std::string(10, ' ') + "#");
    EXPECT_EQ(rows[10].substr(33, 46), std::string(46, 'a'));
    EXPECT_EQ(rows[12].substr(33, 46), std::string(46, 's'));
    EXPECT_EQ(rows[13].substr(26, 53), "\\" + std::string(52, 'd'));
    tmux.keys("Escape");
    tmux.wait_for("Finalizar ? (S/N)");
    tmux.text("S");
    wait_end();
  }
}

class WrongPassword : public ::testing::TestWithParam<Engine> {};

TEST_P(WrongPassword, IsReportedAndLoggedWithoutThePassword) {
  testing::TestDatabase db(GetParam());
  VELMO_REQUIRE_DATABASE(db);
  ProductFolder product(db);
  const std::string wrong = "Trocada-" + std::to_string(static_cast<int>(GetParam())) + "-zz";
  config::VelmoIniValues values{"\\VELMO", "S",   "",        "N",      "",
                                "",        "S",   "A",       "S",      db.type_letter(),
                                db.user(), wrong, db.name(), db.host()};
  const std::string plain = config::compose_velmo_ini_text(values);
  const std::string stored =
      run::CRIPTOGRAFA_DADO(plain, deployment().data_key, deployment().generator) + "\x1A";
  product.write("velmo.ini", stored);

  // The notice takes the first Esc, the repair form the second, and S ends at "Finalizar".
  const RunOutcome outcome = product.launch({}, "\x1b\x1bS");
  EXPECT_EQ(outcome.status, 0) << outcome.transcript();
  EXPECT_TRUE(outcome.showed("Conectando com o Banco de Dados ...")) << outcome.transcript();
  EXPECT_TRUE(outcome.showed(kRefused)) << outcome.transcript();
  EXPECT_TRUE(outcome.showed("Finalizar ? (S/N)")) << outcome.transcript();
  EXPECT_EQ(outcome.transcript().find(wrong), std::string::npos);

  ASSERT_TRUE(product.has("sql1.log"));
  const std::string log = testing::read_file(product / "sql1.log");
  EXPECT_FALSE(log.empty());
  EXPECT_NE(log.find(db.user()), std::string::npos) << log;
  EXPECT_EQ(log.find(wrong), std::string::npos) << log;
  EXPECT_EQ(testing::read_file(product / "velmo.ini"), stored);
}

INSTANTIATE_TEST_SUITE_P(Engines, WrongPassword, ::testing::ValuesIn(testing::engines()),
                         [](const ::testing::TestParamInfo<Engine>& param) {
                           return testing::engine_name(param.param);
                         });

}  // namespace
}  // namespace velmo::testing
