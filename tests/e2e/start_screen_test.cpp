// The real program at start: what a piped run prints, what a bad deployment file does, and
// the start screen as an 80x25 terminal shows it (tmux, colours read from the pane).
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "support/tmux_pane.h"

namespace velmo {
namespace {

const std::string kProgram = VELMO_BINARY_DIR "/velmoatualiza";
const std::string kDeployment = VELMO_SOURCE_DIR "/deploy/velmoatualiza.conf";
const std::string kFirstMessage = "Conferindo Inconsistencias 001 - Iniciando ... ...";

TEST(StartScreen, PipedRunPrintsTheFirstProgressMessage) {
  testing::TempDir dir;
  const int status = testing::run_command(
      "cd " + testing::shell_quoted(dir.path().string()) +
      " && VELMOATUALIZA_CONF=" + testing::shell_quoted(kDeployment) + " timeout 60 " +
      testing::shell_quoted(kProgram) + " </dev/null >out.txt 2>err.txt");
  // The common stop or an orderly stop of the data layer; never a crash or the time limit.
  EXPECT_TRUE(status == 0 || status == 1) << status;
  const std::string out = testing::read_file(dir.path() / "out.txt");
  EXPECT_EQ(out.substr(0, out.find('\n')), kFirstMessage) << out;
  EXPECT_EQ(testing::read_file(dir.path() / "err.txt"), "");
}

TEST(StartScreen, BadDeploymentSettingsStopBeforeAnythingIsWritten) {
  testing::TempDir dir;
  std::string settings = testing::read_file(kDeployment);
  const std::size_t key = settings.find("\ndata_key=") + 1;
  settings.replace(key, settings.find('\n', key) - key, "data_key=short");
  testing::write_file(dir.path() / "bad.conf", settings);
  std::filesystem::create_directory(dir.path() / "run");
  const int status = testing::run_command(
      "cd " + testing::shell_quoted((dir.path() / "run").string()) +
      " && VELMOATUALIZA_CONF=../bad.conf timeout 60 " + testing::shell_quoted(kProgram) +
      " ve180503.windows </dev/null >../out.txt 2>../err.txt");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(testing::read_file(dir.path() / "out.txt"), "");
  EXPECT_EQ(testing::read_file(dir.path() / "err.txt"),
            "../bad.conf: data_key deve ter 15 caracteres, tem 5\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "run"));
}

// A settings file with control characters in a bad line: the message shows them escaped, so
// nothing of the file reaches the terminal as a control sequence.
TEST(StartScreen, BadDeploymentSettingsAreShownWithControlCharactersEscaped) {
  testing::TempDir dir;
  std::string settings = testing::read_file(kDeployment);
  settings += "\x1b]2;owned\x07\x1b[2J=1\n";
  testing::write_file(dir.path() / "bad.conf", settings);
  const int status = testing::run_command("cd " + testing::shell_quoted(dir.path().string()) +
                                          " && VELMOATUALIZA_CONF=bad.conf timeout 60 " +
                                          testing::shell_quoted(kProgram) +
                                          " ve180503.windows </dev/null >out.txt 2>err.txt");
  EXPECT_EQ(status, 1);
  const std::string errors = testing::read_file(dir.path() / "err.txt");
  EXPECT_NE(errors.find("ajuste desconhecido \"\\x1b]2;owned\\x07\\x1b[2J\""), std::string::npos)
      << errors;
  for (std::size_t i = 0; i + 1 < errors.size(); ++i) {
    const auto byte = static_cast<unsigned char>(errors[i]);
    EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "raw byte " << int(byte) << " at " << i;
  }
  EXPECT_EQ(errors.back(), '\n');
}

using testing::PaneCell;
using testing::parse_pane;

TEST(StartScreen, TerminalShowsTheStartScreen) {
  ASSERT_FALSE(testing::command_output("command -v tmux").empty())
      << "tmux is needed for this test";
  testing::TempDir dir;
  // velmo.ini as a folder: it cannot be read, so the program says so with a notice that waits
  // four seconds on the start screen, time enough to read the whole pane.
  std::filesystem::create_directory(dir.path() / "velmo.ini");
  const std::string notice = "nao achou o arquivo \"velmo.ini\"";

  testing::Tmux tmux(
      dir.path(), "cd " + testing::shell_quoted(dir.path().string()) +
                      " && exec env LANG=C.UTF-8 LC_ALL=C.UTF-8 VELMOATUALIZA_CONF=" +
                      testing::shell_quoted(kDeployment) + " " + testing::shell_quoted(kProgram));

  std::string plain;
  for (int i = 0; i < 200 && plain.find(notice) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    plain = tmux.pane();
  }
  ASSERT_NE(plain.find(notice), std::string::npos) << plain;

  const auto rows = parse_pane(tmux.pane_with_colours());
  ASSERT_GE(rows.size(), 25u);
  for (int r = 0; r < 24; ++r) {
    ASSERT_EQ(rows[r].size(), 80u) << "row " << r;
    for (int c = 0; c < 80; ++c) {
      const PaneCell& cell = rows[r][c];
      ASSERT_TRUE(cell.ch == ' ' && cell.bright_white() && cell.bg == 4)
          << "row " << r << " column " << c << ": '" << cell.ch << "' fg " << cell.fg << " bg "
          << cell.bg;
    }
  }
  // The notice stands where the first progress message stood, on the same bright white on
  // cyan footer row, centred at 39 - 31/2.
  const std::string footer = std::string(23, ' ') + notice + std::string(26, ' ');
  ASSERT_EQ(rows[24].size(), 80u);
  for (int c = 0; c < 80; ++c) {
    const PaneCell& cell = rows[24][c];
    EXPECT_TRUE(cell.ch == footer[c] && cell.bright_white() && cell.bg == 6)
        << "footer column " << c << ": '" << cell.ch << "' fg " << cell.fg << " bg " << cell.bg;
  }
}

}  // namespace
}  // namespace velmo
