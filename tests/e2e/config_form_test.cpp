// The configuration at start with the real program: the form in an 80x25 terminal (tmux)
// creating velmo.ini for a live PostgreSQL, the next start connecting with it, and a file that
// names a wrong password.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "config/current_folder.h"
#include "config/form_state.h"
#include "config/velmo_ini_writer.h"
#include "e2e/e2e_support.h"
#include "run/scrambling.h"

namespace velmo::e2e {
namespace {

using testing::Engine;

constexpr const char* kRefused = " Erro de Conexao , olhe o sql1.log ";

// The plain text of a scrambled file of the product folder.
std::string unscrambled(const fs::path& file) {
  std::string bytes = testing::read_file(file);
  if (!bytes.empty() && bytes.back() == '\x1A') bytes.pop_back();
  return run::CRIPTOGRAFA_DADO(bytes, deployment().data_key, deployment().generator);
}

// A private tmux server, gone with what it runs at the end of the test.
class Tmux {
 public:
  explicit Tmux(const fs::path& folder) : socket_((folder / "tmux.sock").string()) {}
  ~Tmux() { command("kill-server"); }
  std::string command(const std::string& args) {
    return testing::command_output("tmux -f /dev/null -S " + testing::shell_quoted(socket_) + " " +
                                   args + " 2>&1");
  }
  std::string pane() { return command("capture-pane -p -t form"); }
  // Waits up to 20 seconds for `text` on the pane; returns the pane as last seen.
  std::string wait_for(const std::string& text) {
    std::string seen;
    for (int i = 0; i < 400; ++i) {
      seen = pane();
      if (seen.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    panes_seen.push_back(seen);
    return seen;
  }
  void keys(const std::string& names) { command("send-keys -t form " + names); }
  void text(const std::string& literal) {
    command("send-keys -t form -l " + testing::shell_quoted(literal));
  }
  std::vector<std::string> panes_seen;

 private:
  std::string socket_;
};

// One character per terminal column: the pane comes as UTF-8, and the box characters of the
// frame and the alert are several bytes; each of them stands here as "#".
std::string columns_of(const std::string& utf8) {
  std::string out;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;
    out += c < 0x80 ? static_cast<char>(c) : '#';
  }
  return out;
}

std::vector<std::string> rows_of(const std::string& pane) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start <= pane.size()) {
    const std::size_t end = pane.find('\n', start);
    rows.push_back(config::pad_to(columns_of(pane.substr(start, end - start)), 80));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return rows;
}

// The environment that points a program at the throw-away servers.
std::string server_environment() {
  std::string env;
  for (const char* name : {"PGPORT", "PGHOST", "MYSQL_TCP_PORT", "MYSQL_UNIX_PORT"}) {
    if (const char* value = std::getenv(name))
      env += std::string(" ") + name + "=" + testing::shell_quoted(value);
  }
  return env;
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

  Tmux tmux(product.outside());
  tmux.command("new-session -d -s form -x 80 -y 25 " +
               testing::shell_quoted("cd " + testing::shell_quoted(product.path().string()) +
                                     " && env LANG=C.UTF-8 LC_ALL=C.UTF-8 VELMOATUALIZA_CONF=" +
                                     testing::shell_quoted(deployment_settings_file().string()) +
                                     server_environment() + " " +
                                     testing::shell_quoted(launcher_binary().string()) +
                                     "; echo $? > " + testing::shell_quoted(status_file.string())));

  // The form, drawn whole.
  auto rows = rows_of(tmux.wait_for("Servidor/Estacao..........:"));
  ASSERT_GE(rows.size(), 25u) << tmux.panes_seen.back();
  EXPECT_EQ(rows[0].substr(29, 22), ">>> VELMO SISTEMAS <<<");
  const std::string local = config::folder_as_item(product.path().string());
  EXPECT_EQ(rows[4].substr(5, 18 + local.size()), "Diretorio Local.: " + local);
  // The folder is written after the version text and may cover its start.
  const std::size_t folder_end = 5 + 18 + local.size();
  const std::size_t version_from = std::max<std::size_t>(56, folder_end);
  EXPECT_EQ(rows[4].substr(version_from, 79 - version_from),
            config::pad_to(std::string("Versao Banco de Dados").substr(version_from - 56),
                           79 - version_from));
  EXPECT_EQ(rows[1][0], '#');
  EXPECT_EQ(rows[9].substr(5, 29), "Servidor/Estacao..........: S");
  EXPECT_EQ(rows[11].substr(40, 29), "Manter o Mapeamento? S/N..: S");
  EXPECT_EQ(rows[17].substr(5, 29), "(P-Postgresql / M-MySql)....:");
  EXPECT_EQ(rows[21].substr(5, 29), "Banco de Dados (DataBase)...:");
  EXPECT_NE(rows[24].find("ESC-Volta       Alt_F-Ajuda       F2-Tabelas"), std::string::npos);

  // A server machine: Enter on the role goes to the type; "P" brings the PostgreSQL defaults.
  tmux.keys("Enter");
  tmux.text("P");
  rows = rows_of(tmux.wait_for("127.0.0.1"));
  EXPECT_EQ(rows[18].substr(35, 10), "127.0.0.1 ");
  EXPECT_EQ(rows[19].substr(35, 9), "postgres ");
  EXPECT_EQ(rows[13].substr(26, local.size() + 1), local + " ");  // the server folder
  tmux.keys("Enter");
  tmux.text(config::pad_to(db.user(), 33));
  tmux.text(config::pad_to(db.password(), 20));
  tmux.text(config::pad_to(db.name(), 33));

  tmux.wait_for("Confirma os Dados ? (S/N)");
  tmux.text("S");
  rows = rows_of(tmux.wait_for("Arquivo de Configuracao gravado, entre novamente no"));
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
}  // namespace velmo::e2e
