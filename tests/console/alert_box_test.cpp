// The alert box: its layout to the cell, its keys and clicks, and the screen put back.
#include "console/alert_box.h"

#include <gtest/gtest.h>

#include "console/layout.h"
#include "console/messages.h"
#include "console_fixture.h"
#include "support/screen_dump.h"

namespace velmo::console {
namespace {

using testing::ConsoleTest;
using testing::SnapshotKeys;

using velmo::testing::colour_letters;
using velmo::testing::pretty;

// Drives the alert box with scripted keys and checks what it draws, which button it returns and
// that the screen comes back as it was. Keys are queued before each call, because the box reads
// them until one closes it. Tests that look at the drawing use a second console, whose key source
// copies the screen at each read before passing the key on. That source needs its screen pointer
// set before the first read, which the set-up does. Tests that need only the result or the
// reported lines use the plain console, which shares the same keys and back end.
class AlertTest : public ConsoleTest {
 protected:
  SnapshotKeys snapshots{keys};
  Console watched{backend, snapshots, clock};
  void SetUp() override {
    snapshots.screen = &watched.screen;
    COMECAR_TELA_INICIAL_N_VERSAO(watched);
  }
};

TEST_F(AlertTest, WorkedExampleHoldsToTheCell) {
  // A position away from the default, so that the later check proves the cursor was put back and
  // not just reset.
  watched.screen.set_cursor(5, 7);
  const Region before = watched.screen.save_all();
  press(Key::Kind::Enter);
  ALERTA(watched, "Arquivo de Configuracao gravado, entre novamente no sistema");

  // One key read means one saved screen: the box as it stood while waiting for Enter.
  ASSERT_EQ(snapshots.seen.size(), 1u);
  const Screen& box = snapshots.seen[0];
  const char* text[] = {
      "                                                                                ",
      "            +-----------------------------------------------------+             ",
      "            | Arquivo de Configuracao gravado, entre novamente no |             ",
      "            |                       sistema                       |             ",
      "            |                                                     |             ",
      "            |                         Ok                          |             ",
      "            +-----------------------------------------------------+             ",
      "                                                                                ",
  };
  const char* colours[] = {
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrbbbbbbbbbbbbb",
      "bbbbbbbbbbbbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrbbbbbbbbbbbbb",
      "bbbbbbbbbbbbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrbbbbbbbbbbbbb",
      "bbbbbbbbbbbbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrbbbbbbbbbbbbb",
      "bbbbbbbbbbbbrrrrrrrrrrrrrrrrrrrrrrrrrbbbbrrrrrrrrrrrrrrrrrrrrrrrrrrbbbbbbbbbbbbb",
      "bbbbbbbbbbbbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
  };
  // The box covers rows 9 to 14. Rows 8 and 15 are compared too, to show that nothing is drawn
  // outside it.
  for (int r = 8; r <= 15; ++r) {
    EXPECT_EQ(pretty(box.row_text(r)), text[r - 8]) << "row " << r;
    EXPECT_EQ(colour_letters(box, r), colours[r - 8]) << "row " << r;
  }
  // The expected text shows corners as "+", so the real bytes are checked here: the single-line
  // corners of code page 850.
  EXPECT_EQ(box.at(9, 12).ch, 0xDA);
  EXPECT_EQ(box.at(9, 66).ch, 0xBF);
  EXPECT_EQ(box.at(14, 12).ch, 0xC0);
  EXPECT_EQ(box.at(14, 66).ch, 0xD9);
  EXPECT_EQ(box.cursor_shape(), CursorShape::Hidden);

  const Screen& after = watched.screen;
  for (int r = 0; r < Screen::kRows; ++r) {
    for (int c = 0; c < Screen::kCols; ++c) {
      // Saved cells lie row after row, so row 2, column 3 is at 2 * 80 + 3 = 163. ASSERT stops at
      // the first difference, which avoids a failure message for each wrong cell.
      ASSERT_EQ(after.at(r, c), before.cells[r * Screen::kCols + c]) << r << "," << c;
    }
  }
  EXPECT_EQ(after.cursor_row(), 5);
  EXPECT_EQ(after.cursor_col(), 7);
  EXPECT_EQ(after.cursor_shape(), CursorShape::Normal);
  ASSERT_EQ(watched.tones().size(), 1u);
  EXPECT_EQ(watched.tones()[0].hz, 900);
  EXPECT_EQ(watched.tones()[0].ticks, 10);
}

TEST_F(AlertTest, AlertIsReportedToTheBackEndAsItsLines) {
  press(Key::Kind::Esc);
  ALERTA(con, "Primeira linha;Segunda");
  ASSERT_EQ(backend.alerts.size(), 1u);
  EXPECT_EQ(backend.alerts[0], (std::vector<std::string>{"Primeira linha", "Segunda"}));
}

TEST_F(AlertTest, EscClosesAndTheWholeScreenComesBackFooterIncluded) {
  // The footer is filled first so that the comparison also covers the bottom row.
  G_BARHLP(watched, 1);
  const Region before = watched.screen.save_all();
  press(Key::Kind::Esc);
  ALERTA(watched, "Linha um;Linha dois;Linha tres");
  const Screen& box = snapshots.seen.back();
  // Each line is centred by itself on the 80 columns: 8 characters start at (80 - 8) / 2 = 36, and
  // 10 characters at 35.
  EXPECT_EQ(box.row_text(10).substr(36, 8), "Linha um");
  EXPECT_EQ(box.row_text(12).substr(35, 10), "Linha tres");
  for (int r = 0; r < Screen::kRows; ++r) {
    for (int c = 0; c < Screen::kCols; ++c) {
      ASSERT_EQ(watched.screen.at(r, c), before.cells[r * Screen::kCols + c]) << r << "," << c;
    }
  }
  EXPECT_EQ(keys.pending(), 0u);
}

TEST_F(AlertTest, KeysAndClicksChooseButtons) {
  // "Escolha" with Sim/Nao/Cancelar: box from column 25, buttons on row 13 with their
  // texts at 29-31, 36-38 and 43-50.
  struct Case {
    const char* name;
    std::vector<Key> keys;
    // The number of the chosen button counted from 1, or 0 when Esc closes the box.
    int result;
  };
  using K = Key::Kind;
  // The first button starts out selected, and moving past either end wraps round: Shift-Tab twice
  // goes 1, 3, 2. A button's first letter or a click on its text chooses at once, without Enter.
  // Column 28 is the coloured blank in front of "Sim", and a click there does not count.
  const Case cases[] = {
      {"enter takes the first", {Key::of(K::Enter)}, 1},
      {"esc", {Key::of(K::Esc)}, 0},
      {"tab then enter", {Key::of(K::Tab), Key::of(K::Enter)}, 2},
      {"right wraps round",
       {Key::of(K::Right), Key::of(K::Right), Key::of(K::Right), Key::of(K::Enter)},
       1},
      {"left wraps to the last", {Key::of(K::Left), Key::of(K::Enter)}, 3},
      {"shift-tab", {Key::of(K::ShiftTab), Key::of(K::ShiftTab), Key::of(K::Enter)}, 2},
      {"space chooses the selected", {Key::of(K::Tab), Key::character(' ')}, 2},
      {"letter in lower case", {Key::character('n')}, 2},
      {"letter in upper case", {Key::character('C')}, 3},
      {"other keys ignored",
       {Key::character('x'), Key::of(K::Up), Key::of(K::PageDown), Key::of(K::Esc)},
       0},
      {"click on a button text", {Key::click(13, 37)}, 2},
      {"click on the last letter", {Key::click(13, 50)}, 3},
      {"click beside the texts ignored",
       {Key::click(13, 33), Key::click(12, 37), Key::click(13, 28), Key::of(K::Esc)},
       0},
  };
  for (const auto& c : cases) {
    for (const auto& k : c.keys) keys.push(k);
    EXPECT_EQ(alert_box(con, "Escolha", {"Sim", "Nao", "Cancelar"}), c.result) << c.name;
    // An empty queue shows that the box did not close before the last key, and keeps leftovers out
    // of the next case.
    EXPECT_EQ(keys.pending(), 0u) << c.name;
  }
}

TEST_F(AlertTest, SelectedButtonIsDrawnBlueOthersRed) {
  press(Key::Kind::Tab);
  press(Key::Kind::Esc);
  alert_box(watched, "Escolha", {"Sim", "Nao", "Cancelar"});
  // Each screen is saved before its key is handled, so the first shows the box as opened and the
  // second shows the effect of Tab.
  ASSERT_EQ(snapshots.seen.size(), 2u);
  const Screen& first = snapshots.seen[0];
  const Screen& second = snapshots.seen[1];
  EXPECT_EQ(first.row_text(13).substr(28, 24), " Sim    Nao    Cancelar ");
  // The text starts at column 25, the left edge of the box. The blue part is five cells wide,
  // "Sim" with a blank on each side, at columns 28 to 32. After Tab it covers columns 35 to 39.
  EXPECT_EQ(colour_letters(first, 13).substr(25, 30), "rrrbbbbbrrrrrrrrrrrrrrrrrrrrrr");
  EXPECT_EQ(colour_letters(second, 13).substr(25, 30), "rrrrrrrrrrbbbbbrrrrrrrrrrrrrrr");
}

TEST(AlertLines, BreaksAtBlanksSemicolonsAndTheWidestLine) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const std::string a60(60, 'a'), b20(20, 'b'), x100(100, 'x');
  // The worked example has 59 characters and breaks at the blank at index 51, the last one up to
  // 57. The blank at a break belongs to neither line. A semicolon at the end of the text gives one
  // more, empty line.
  const Case cases[] = {
      {"short", "Ok", {"Ok"}},
      {"semicolons", "um;dois;", {"um", "dois", ""}},
      {"worked example",
       "Arquivo de Configuracao gravado, entre novamente no sistema",
       {"Arquivo de Configuracao gravado, entre novamente no", "sistema"}},
      {"blank at 57 ends the line there",
       std::string(57, 'c') + " dd",
       {std::string(57, 'c'), "dd"}},
      {"no blank up to 57: broken at a later blank", a60 + " " + b20, {a60, b20}},
      {"no blank at all: 76 a line", x100, {std::string(76, 'x'), std::string(24, 'x')}},
  };
  for (const auto& c : cases) EXPECT_EQ(alert_lines(c.text), c.lines) << c.name;
}

TEST_F(AlertTest, ShortSingleLineGrowsByFourAndLongTextsAreCapped) {
  press(Key::Kind::Esc);
  alert_box(watched, "Ok", {"Ok"});
  // A copy, not a reference: the second alert below adds to the vector, which may move its
  // elements.
  const Screen small = snapshots.seen.back();
  // W = 2 + 4 = 6 (the button needs 6): box from column 35 to 44, rows 10 to 14.
  EXPECT_EQ(small.at(10, 35).ch, 0xDA);
  EXPECT_EQ(small.at(14, 44).ch, 0xD9);
  EXPECT_EQ(small.row_text(11).substr(37, 6), "  Ok  ");

  std::string many;
  // Thirty semicolons give 31 lines, more than fit. With two borders, a blank row and the button
  // row, the 25 rows leave room for 21.
  for (int i = 0; i < 30; ++i) many += "linha;";
  press(Key::Kind::Esc);
  alert_box(watched, many, {"Ok"});
  const Screen& tall = snapshots.seen.back();
  // 21 lines: rows 0 to 24, buttons on row 23.
  EXPECT_EQ(tall.at(0, 35).ch, 0xDA);
  EXPECT_EQ(tall.at(24, 35).ch, 0xC0);
  // The button keeps its place on the row above the bottom border even when the text is cut.
  EXPECT_EQ(tall.row_text(23).substr(38, 4), " Ok ");
}

}  // namespace
}  // namespace velmo::console
