// The curses back end on a real terminal: this test program runs itself inside a private
// tmux server, draws an alert box, and the test reads the pane and sends keys and a click.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "console/layout.h"
#include "console/messages.h"
#include "console/terminal.h"

namespace velmo::console {
namespace {

constexpr const char* kChildVariable = "VELMO_CURSES_CHILD";

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// The program inside the terminal: two alert boxes and one key, the answers in a file.
void child(const std::string& result_file) {
  SystemClock clock;
  Terminal terminal = open_terminal(clock);
  Console con(*terminal.backend, *terminal.keys, clock);
  std::string result;
  try {
    COMECAR_TELA_INICIAL_N_VERSAO(con);
    G_LIMPA(con);
    G_TELA(con, "Velmo - Modulo Chamador Velmo", "Velmo");
    const char* text = "Arquivo de Configuracao gravado, entre novamente no sistema";
    result += std::to_string(alert_box(con, text, {"Sim", "Nao"})) + " ";
    result += std::to_string(alert_box(con, text, {"Sim", "Nao"})) + " ";
    auto key = con.read_key();
    result += key && key->is(Key::Kind::Char) ? std::to_string(key->ch) : "none";
    std::ofstream(result_file) << result;
    G__CANCEL(con);
  } catch (const ProgramEnd&) {
  }
}

// The program inside the terminal for the signal test: the start screen, then a wait for a
// key that never comes.
void waiting_child() {
  SystemClock clock;
  Terminal terminal = open_terminal(clock);
  Console con(*terminal.backend, *terminal.keys, clock);
  COMECAR_TELA_INICIAL_N_VERSAO(con);
  con.read_key();
}

class CursesTerminalTest : public ::testing::Test {
 protected:
  std::string socket = "velmo-console-test-" + std::to_string(::getpid());
  std::string result_file = ::testing::TempDir() + "curses-result-" + std::to_string(::getpid());

  void TearDown() override {
    run("tmux -L " + socket + " kill-server 2>/dev/null");
    std::remove(result_file.c_str());
  }
  std::string tmux(const std::string& args) { return run("tmux -L " + socket + " " + args); }
  std::string pane() { return tmux("capture-pane -p -t t"); }
  std::string pane_line(int row) {
    std::string all = pane();
    std::size_t start = 0;
    for (int i = 0; i < row && start != std::string::npos; ++i) {
      start = all.find('\n', start);
      if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return {};
    return all.substr(start, all.find('\n', start) - start);
  }
  // With `status_file`, a shell stays in the pane and writes the child's exit status there:
  // tmux itself sometimes marks the pane dead before it has reaped the child, and then never
  // says how it ended.
  void start_child(const std::string& test_name, const std::string& status_file = {}) {
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string child = "env TERM=xterm LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
                              std::string(kChildVariable) + "=" + result_file + " " + self +
                              " --gtest_filter=CursesTerminalTest." + test_name;
    tmux("-f /dev/null new-session -d -s t -x 100 -y 30 '" +
         (status_file.empty() ? "exec " + child : child + "; echo $? >" + status_file) + "'");
    tmux("set-option -t t remain-on-exit on");
  }
  // Waits (bounded) until `ready` holds.
  template <typename F>
  bool eventually(F ready) {
    for (int i = 0; i < 200; ++i) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

TEST_F(CursesTerminalTest, ShowsBoxCharactersColoursAndTakesKeysAndClicks) {
  if (const char* file = std::getenv(kChildVariable)) {
    child(file);
    return;
  }
  if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  start_child("ShowsBoxCharactersColoursAndTakesKeysAndClicks");

  ASSERT_TRUE(eventually([&] { return pane_line(10).find("novamente no") != std::string::npos; }))
      << pane();
  EXPECT_EQ(
      pane_line(1), "┌" + [] {
        std::string s;
        for (int i = 0; i < 78; ++i) s += "─";
        return s;
      }() + "┐");
  EXPECT_EQ(pane_line(9).find("│           ┌──"), 0u);
  EXPECT_NE(pane_line(10).find("│ Arquivo de Configuracao gravado, entre novamente no │"),
            std::string::npos);
  EXPECT_NE(pane_line(24).find("Conferindo Inconsistencias 001 - Iniciando ... ..."),
            std::string::npos);
  const std::string coloured = tmux("capture-pane -p -e -t t");
  EXPECT_NE(coloured.find("41m"), std::string::npos);  // red box
  EXPECT_NE(coloured.find("44m"), std::string::npos);  // blue screen
  EXPECT_NE(coloured.find("46m"), std::string::npos);  // cyan footer

  tmux("send-keys -t t Tab Enter");
  // The second box: a left click on "Nao" (row 13, columns 41-43; one-based in the report).
  ASSERT_TRUE(eventually([&] { return pane_line(13).find("Sim    Nao") != std::string::npos; }));
  tmux("send-keys -t t -l \"$(printf '\\033[<0;43;14M')\"");
  tmux("send-keys -t t -l 'ç'");

  ASSERT_TRUE(eventually([&] { return std::ifstream(result_file).good(); }));
  ASSERT_TRUE(eventually([&] { return tmux("display -p -t t '#{pane_dead}'") == "1\n"; }));
  std::string result;
  std::getline(std::ifstream(result_file), result);
  EXPECT_EQ(result, "2 2 135");  // Tab+Enter, the click, and ç as its CP850 byte
  EXPECT_EQ(tmux("display -p -t t '#{alternate_on}'"), "0\n");  // the terminal is given back
}

TEST_F(CursesTerminalTest, TerminationSignalGivesTheTerminalBack) {
  if (std::getenv(kChildVariable)) {
    waiting_child();
    return;
  }
  if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  const std::string status_file = result_file + ".status";
  start_child("TerminationSignalGivesTheTerminalBack", status_file);
  ASSERT_TRUE(eventually([&] { return pane_line(24).find("Iniciando") != std::string::npos; }));
  EXPECT_EQ(tmux("display -p -t t '#{alternate_on}'"), "1\n");
  const std::string shell = tmux("display -p -t t '#{pane_pid}'");
  ASSERT_FALSE(shell.empty());
  const std::string pid = run("pgrep -P " + shell);
  ASSERT_FALSE(pid.empty());
  run("kill -TERM " + pid);
  ASSERT_TRUE(eventually([&] { return tmux("display -p -t t '#{pane_dead}'") == "1\n"; }));
  EXPECT_EQ(tmux("display -p -t t '#{alternate_on}'"), "0\n");
  // The shell reports a death by signal N as 128 + N.
  EXPECT_EQ(run("cat " + status_file), std::to_string(128 + SIGTERM) + "\n");
  std::remove(status_file.c_str());
}

}  // namespace
}  // namespace velmo::console
