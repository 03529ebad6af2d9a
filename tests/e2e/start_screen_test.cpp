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
            "../bad.conf: data_key must have 15 characters, has 5\n");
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
  EXPECT_NE(errors.find("unknown setting \"\\x1b]2;owned\\x07\\x1b[2J\""), std::string::npos)
      << errors;
  for (std::size_t i = 0; i + 1 < errors.size(); ++i) {
    const auto byte = static_cast<unsigned char>(errors[i]);
    EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "raw byte " << int(byte) << " at " << i;
  }
  EXPECT_EQ(errors.back(), '\n');
}

// One cell of the pane as tmux reports it: fg/bg colour numbers (-1 default), bold.
struct PaneCell {
  char ch = ' ';
  int fg = -1, bg = -1;
  bool bold = false;
  bool bright_white() const { return fg == 15 || (fg == 7 && bold); }
};

// Applies one SGR parameter list to the running attributes.
void apply_sgr(const std::vector<int>& params, PaneCell& attr) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int p = params[i];
    if (p == 0)
      attr = PaneCell{};
    else if (p == 1)
      attr.bold = true;
    else if (p == 22)
      attr.bold = false;
    else if (p >= 30 && p <= 37)
      attr.fg = p - 30;
    else if (p == 39)
      attr.fg = -1;
    else if (p >= 40 && p <= 47)
      attr.bg = p - 40;
    else if (p == 49)
      attr.bg = -1;
    else if (p >= 90 && p <= 97)
      attr.fg = p - 90 + 8;
    else if (p >= 100 && p <= 107)
      attr.bg = p - 100 + 8;
    else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
      (p == 38 ? attr.fg : attr.bg) = params[i + 2];
      i += 2;
    } else if ((p == 38 || p == 48) && i + 1 < params.size() && params[i + 1] == 2) {
      i += 4;  // direct colour is not used by the console
    }
  }
}

// The rows of `capture-pane -p -e -N`: attributes carry over from one row to the next.
std::vector<std::vector<PaneCell>> parse_pane(const std::string& text) {
  std::vector<std::vector<PaneCell>> rows(1);
  PaneCell attr;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      rows.emplace_back();
    } else if (c == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
      if (end < text.size() && text[end] == 'm') {
        std::vector<int> params;
        int value = 0;
        for (std::size_t j = i + 2; j < end; ++j) {
          if (text[j] == ';') {
            params.push_back(value);
            value = 0;
          } else {
            value = value * 10 + (text[j] - '0');
          }
        }
        params.push_back(value);
        apply_sgr(params, attr);
      }
      i = end;
    } else {
      PaneCell cell = attr;
      cell.ch = c;
      rows.back().push_back(cell);
    }
  }
  return rows;
}

// A private tmux server in the test's folder, gone with everything it runs at the end.
class Tmux {
 public:
  explicit Tmux(const std::filesystem::path& folder) : socket_((folder / "tmux.sock").string()) {}
  ~Tmux() { command("kill-server"); }
  std::string command(const std::string& args) {
    return testing::command_output("tmux -f /dev/null -S " + testing::shell_quoted(socket_) + " " +
                                   args + " 2>&1");
  }

 private:
  std::string socket_;
};

TEST(StartScreen, TerminalShowsTheStartScreen) {
  ASSERT_FALSE(testing::command_output("command -v tmux").empty())
      << "tmux is needed for this test";
  testing::TempDir dir;
  // velmo.ini as a folder: it cannot be read, so the program says so with a notice that waits
  // four seconds on the start screen, time enough to read the whole pane.
  std::filesystem::create_directory(dir.path() / "velmo.ini");
  const std::string notice = "nao achou o arquivo \"velmo.ini\"";

  Tmux tmux(dir.path());
  tmux.command("new-session -d -s start -x 80 -y 25 " +
               testing::shell_quoted(
                   "cd " + testing::shell_quoted(dir.path().string()) +
                   " && exec env LANG=C.UTF-8 LC_ALL=C.UTF-8 VELMOATUALIZA_CONF=" +
                   testing::shell_quoted(kDeployment) + " " + testing::shell_quoted(kProgram)));

  std::string plain;
  for (int i = 0; i < 200 && plain.find(notice) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    plain = tmux.command("capture-pane -p -t start");
  }
  ASSERT_NE(plain.find(notice), std::string::npos) << plain;

  const auto rows = parse_pane(tmux.command("capture-pane -p -e -N -t start"));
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
