// The Windows console back end under Wine, in a real 80x25 terminal (tmux): a Windows program
// with the launcher's console and nothing else draws the start screen, a form frame and an
// alert box, reads keys, and gives the console back, also when a Ctrl+C event ends it. A host
// program keeps the console before and after it, so the test sees what the console shows
// once the program is gone. Skipped when the Windows build or Wine is missing, unless
// VELMO_REQUIRE_WINE is set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/tmux_pane.h"
#include "windows/wine_support.h"

namespace velmo::windows_console {
namespace {

namespace fs = std::filesystem;

using wine::code_page;
using wine::host_line;
using wine::kWine;
using wine::windows_program;

#define VELMO_REQUIRE_WINE_CONSOLE()                                      \
  do {                                                                    \
    VELMO_REQUIRE_WINE("velmo-console-probe.exe");                        \
    std::string why;                                                      \
    ASSERT_FALSE(wine::default_prefix(&why).empty()) << why;              \
    if (testing::command_output("command -v tmux").empty()) {             \
      if (std::getenv("VELMO_REQUIRE_WINE")) FAIL() << "tmux is missing"; \
      GTEST_SKIP() << "tmux is missing";                                  \
    }                                                                     \
  } while (false)

// The test's pane, kept readable after the host has ended; its rows as tmux gives them.
class Pane : public testing::Tmux {
 public:
  Pane(const fs::path& folder, const std::string& command) : Tmux(folder, command) {
    keep_when_ended();
  }
  std::vector<std::string> rows(bool colours = false) {
    return testing::pane_lines(colours ? command("capture-pane -p -e -t pane") : pane());
  }
  std::string row(int r) { return rows()[static_cast<std::size_t>(r)]; }
  // Up to two minutes: Wine may be slow to start on a loaded machine.
  bool wait_for(int r, const std::string& text) { return wait_for_row(r, text, 120); }
  std::string dump() {
    std::string all;
    for (const auto& r : rows()) all += r + "\n";
    return all;
  }
};

// The host running the probe under Wine in the pane; `host_args` come before the probe's.
std::string wine_command(const fs::path& folder, const std::string& host_args,
                         const std::string& probe_args) {
  return "cd " + testing::shell_quoted(folder.string()) +
         " && exec env WINEDEBUG=-all WINEPREFIX=" +
         testing::shell_quoted(wine::default_prefix().string()) + " LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
         kWine.string() + " " +
         testing::shell_quoted(windows_program("velmo-console-host.exe").string()) + " " +
         host_args + " " +
         testing::shell_quoted(windows_program("velmo-console-probe.exe").string()) + " " +
         probe_args;
}

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(WindowsConsole, DrawsCellsAndColoursReadsKeysAndGivesTheConsoleBack) {
  VELMO_REQUIRE_WINE_CONSOLE();
  testing::TempDir folder;
  const fs::path keys_file = folder.path() / "keys.txt";
  Pane pane(folder.path(), wine_command(folder.path(), "", "keys keys.txt"));

  ASSERT_TRUE(pane.wait_for(10, "novamente no")) << pane.dump();
  auto rows = pane.rows();
  // The frame and the title in CP850's box characters, the alert box laid out as on Linux.
  EXPECT_EQ(rows[1], "┌" + repeated("─", 78) + "┐");
  EXPECT_EQ(rows[2].substr(0, 12), "│ VELMO   ");
  EXPECT_EQ(rows[3], "│" + repeated("─", 78) + "│");
  EXPECT_EQ(rows[9], "│           ┌" + repeated("─", 53) + "┐            │");
  EXPECT_EQ(rows[10],
            "│           │ Arquivo de Configuracao gravado, entre novamente no │            │");
  EXPECT_EQ(rows[11],
            "│           │                       sistema                       │            │");
  EXPECT_EQ(rows[13],
            "│           │                     Sim    Nao                      │            │");
  EXPECT_EQ(rows[14], "│           └" + repeated("─", 53) + "┘            │");
  EXPECT_EQ(rows[24], "               Conferindo Inconsistencias 001 - Iniciando ... ...");
  // Colours: bright white on blue, the box on red, the chosen button on blue, the footer on
  // cyan; the cursor hidden while the box waits.
  const auto coloured = pane.rows(true);
  EXPECT_EQ(coloured[0].find("\x1b[97m\x1b[44m"), 0u) << coloured[0];
  EXPECT_NE(coloured[13].find("\x1b[41m│"), std::string::npos) << coloured[13];
  EXPECT_NE(coloured[13].find("\x1b[44m Sim \x1b[41m   Nao"), std::string::npos) << coloured[13];
  EXPECT_EQ(coloured[24].find("\x1b[46m"), 0u) << coloured[24];
  EXPECT_EQ(pane.show("#{cursor_flag}"), "0\n");

  // Tab then Enter chooses the second button; Esc closes the second box with no choice.
  pane.keys("Tab Enter");
  ASSERT_TRUE(pane.wait_for(13, "Sim    Nao"));
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for(24, "Teclas: q termina")) << pane.dump();
  EXPECT_EQ(pane.row(10), "│" + std::string(78, ' ') + "│");  // what the box covered, back
  pane.keys("Up Down Left Right PageUp PageDown DC IC BTab BSpace Tab Enter");
  pane.text("Vá ç");  // typed text: accented letters come as their CP850 bytes
  pane.keys("F1");
  pane.text("q");

  // The console is given back: what the host printed shows again, the cursor is visible and
  // the code page is the one from before.
  ASSERT_TRUE(wine::host_status_printed(pane, 120)) << pane.dump();
  rows = pane.rows();
  EXPECT_EQ(host_line(rows[0]), "host: before the program") << pane.dump();
  EXPECT_EQ(host_line(rows[1]), "host: status 0");
  EXPECT_EQ(code_page(rows[1]), code_page(rows[0]));
  EXPECT_NE(code_page(rows[0]), "850");  // so that putting it back shows
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(pane.show("#{cursor_flag} #{cursor_y}"), "1 2\n");

  EXPECT_EQ(testing::read_file(keys_file),
            "box 2\nbox 0\n"
            "Up\nDown\nLeft\nRight\nPageUp\nPageDown\nDelete\nInsert\nShiftTab\nBackspace\n"
            "Tab\nEnter\n"
            "char 86\nchar 160\nchar 32\nchar 135\n"  // V, á, blank, ç
            "Other\n"                                 // F1
            "char 113\n");
}

// Ctrl+C, Ctrl+Break and the window's closing while the program waits for a key, outside any
// part it must finish: the console is given back and the program ends at once, with the status
// of a program that a control event ended (STATUS_CONTROL_C_EXIT, as Windows ends a program on
// Ctrl+C).
class WindowsConsoleEvent : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowsConsoleEvent, GivesTheConsoleBackAndEndsTheProgram) {
  VELMO_REQUIRE_WINE_CONSOLE();
  testing::TempDir folder;
  // The event comes 8 seconds after the probe started: long after it drew its screen.
  Pane pane(folder.path(), wine_command(folder.path(), std::string(GetParam()) + " 8000", "wait"));
  ASSERT_TRUE(pane.wait_for(24, "Iniciando ...")) << pane.dump();
  EXPECT_TRUE(pane.row(0).find("host:") == std::string::npos) << pane.dump();

  ASSERT_TRUE(wine::host_status_printed(pane, 120)) << pane.dump();
  const auto rows = pane.rows();
  EXPECT_EQ(host_line(rows[0]), "host: before the program") << pane.dump();
  EXPECT_EQ(host_line(rows[1]), "host: status 3221225786");
  EXPECT_EQ(code_page(rows[1]), code_page(rows[0]));
  EXPECT_EQ(rows[24], "");
  EXPECT_EQ(pane.show("#{cursor_flag} #{cursor_y}"), "1 2\n");
}

INSTANTIATE_TEST_SUITE_P(Events, WindowsConsoleEvent,
                         ::testing::Values("--ctrl-c", "--ctrl-break", "--close"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           const std::string event = param.param;
                           if (event == "--ctrl-c") return std::string("CtrlC");
                           return std::string(event == "--close" ? "WindowClosed" : "CtrlBreak");
                         });

}  // namespace
}  // namespace velmo::windows_console
