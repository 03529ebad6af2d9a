// The start screen, the work frame, the title row and the help bars.
#include "console/layout.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "console/messages.h"
#include "console_fixture.h"
#include "support/screen_dump.h"

namespace velmo::console {
namespace {

using testing::ConsoleTest;
using testing::kWhiteOnBlue;
using testing::kWhiteOnCyan;

using velmo::testing::pretty;

// Each test starts on a console whose start screen is already drawn. The footer then shows message
// 001, backend.footers holds one entry and the message counter stands at 2, so tests that look for
// a change must measure from that state.
class LayoutTest : public ConsoleTest {
 protected:
  void SetUp() override { COMECAR_TELA_INICIAL_N_VERSAO(con); }
};

TEST_F(LayoutTest, StartScreenIsBlueWithTheFirstProgressMessageOnACyanFooter) {
  EXPECT_TRUE(con.env.deleted_hidden);
  EXPECT_EQ(con.vcor_padrao, "w+/b,w+/3");
  EXPECT_EQ(con.vcor_status, "w+/3");
  EXPECT_EQ(con.screen.colour(), "w+/b,w+/3");
  // The counter holds the number of the next message: the start screen used 1 and raised it.
  EXPECT_EQ(con.W_SEQ_DE_MENSAGEM, 2);
  for (int r = 0; r < 24; ++r) EXPECT_EQ(con.screen.row_text(r), std::string(80, ' ')) << r;
  EXPECT_TRUE(all_attr(0, 0, 23, 79, kWhiteOnBlue));
  EXPECT_TRUE(all_attr(24, 0, 24, 79, kWhiteOnCyan));
  // The text has 50 characters, so (80 - 50) / 2 leaves 15 blanks on each side.
  EXPECT_EQ(con.screen.row_text(24), std::string(15, ' ') +
                                         "Conferindo Inconsistencias 001 - Iniciando ... ..." +
                                         std::string(15, ' '));
  EXPECT_EQ(con.screen.cursor_row(), 0);
  EXPECT_EQ(con.screen.cursor_col(), 0);
  EXPECT_EQ(backend.footers,
            std::vector<std::string>{"Conferindo Inconsistencias 001 - Iniciando ... ..."});
}

TEST_F(LayoutTest, FormScreenFrameRuleAndTitleRow) {
  // Leftover text and a hidden cursor give the two calls something to undo. Row 10 must come out
  // blank in the loop over rows 4 to 22, and the cursor shape must be Normal again.
  con.screen.write(10, 10, "old text");
  con.screen.set_cursor_shape(CursorShape::Hidden);
  G_LIMPA(con);
  G_TELA(con, "Velmo - Modulo Chamador Velmo", "Velmo");
  const std::string dashes(78, '-'), blanks(78, ' ');
  EXPECT_EQ(pretty(con.screen.row_text(0)), std::string(80, ' '));
  EXPECT_EQ(pretty(con.screen.row_text(1)), "+" + dashes + "+");
  EXPECT_EQ(pretty(con.screen.row_text(2)),
            "| VELMO                 Velmo - Modulo Chamador Velmo                          |");
  EXPECT_EQ(pretty(con.screen.row_text(3)), "|" + dashes + "|");
  for (int r = 4; r <= 22; ++r) EXPECT_EQ(pretty(con.screen.row_text(r)), "|" + blanks + "|") << r;
  EXPECT_EQ(pretty(con.screen.row_text(23)), "+" + dashes + "+");
  // pretty() folds the box characters into "+", "-" and "|", so a wrong one could pass the row
  // checks. The raw codes show that the rule on row 3 ends in the plain vertical bar, not in a
  // junction.
  EXPECT_EQ(con.screen.at(3, 0).ch, 0xB3);
  EXPECT_EQ(con.screen.at(3, 79).ch, 0xB3);
  EXPECT_EQ(con.screen.at(23, 0).ch, 0xC0);
  EXPECT_TRUE(all_attr(0, 0, 23, 79, kWhiteOnBlue));
  EXPECT_EQ(con.screen.cursor_shape(), CursorShape::Normal);
  // The footer is not part of the work area.
  EXPECT_EQ(con.screen.row_text(24).substr(15, 10), "Conferindo");
}

TEST_F(LayoutTest, TitleRowKeepsColumnsPast71AndWritesLongCodesWhole) {
  // The filler reveals which cells G_TELA writes. Column 0 and columns 72 to 79 keep their "#",
  // while columns 1 to 71 are rewritten.
  con.screen.write(2, 0, std::string(80, '#'));
  G_TELA(con, "", "abc");
  EXPECT_EQ(con.screen.row_text(2), "# ABC" + std::string(67, ' ') + std::string(8, '#'));

  G_TELA(con, "TITULO", "codigo-comprido-demais");
  // The title, at 36, overwrites the end of the long code.
  EXPECT_EQ(con.screen.row_text(2).substr(0, 45), "# CODIGO-COMPRIDO-DEMAIS            TITULO   ");
  // A title starts at (78 - length) / 2, so the 6 letters of TITULO land at 36 and these 26
  // letters at 26.
  G_TELA(con, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "x");
  EXPECT_EQ(con.screen.row_text(2).substr(26, 26), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

TEST_F(LayoutTest, HelpBarsByCode) {
  struct Case {
    int code;
    std::string text;
  };
  const Case cases[] = {
      {1, "ESC-Volta       Alt_F-Ajuda       F2-Tabelas"},
      {11, "ESC-Volta       Alt_F-Ajuda       F2-Tabelas      Page_Down-Finaliza"},
      {2, "ESC-Volta       Alterar       Excluir"},
      {3, "ESC-Volta        Grava"},
      {4, "Aguarde, Processando ..."},
      {5, " "},
  };
  // The bars are drawn one after another on the same row, and the whole row is compared. A short
  // bar that left the ends of a longer one behind, such as code 2 after code 11, would fail.
  for (const auto& c : cases) {
    G_BARHLP(con, c.code);
    // The division rounds down: the 24 characters of code 4 start at 28, and the single blank of
    // code 5 at 39.
    const int col = (80 - static_cast<int>(c.text.size())) / 2;
    std::string expected(80, ' ');
    expected.replace(col, c.text.size(), c.text);
    EXPECT_EQ(con.screen.row_text(24), expected) << c.code;
    EXPECT_EQ(backend.footers.back(), c.text) << c.code;
  }
  EXPECT_TRUE(all_attr(24, 0, 24, 79, kWhiteOnCyan));
  EXPECT_TRUE(con.tones().empty());
}

TEST_F(LayoutTest, UnknownHelpBarCodeChangesNothing) {
  const std::string footer = con.screen.row_text(24);
  // The start screen has already reported a footer, so the count is compared with this value and
  // not with zero.
  const auto shown = backend.footers.size();
  G_BARHLP(con, 7);
  G_BARHLP(con, 0);
  EXPECT_EQ(con.screen.row_text(24), footer);
  EXPECT_EQ(backend.footers.size(), shown);
}

TEST_F(LayoutTest, HelpBarSixWaitsForAKeyAndConsumesIt) {
  // The exception comes from the scripted keys, which refuse a wait without limit when nothing is
  // queued. It proves that code 6 really asks for a key.
  EXPECT_THROW(G_BARHLP(con, 6), std::logic_error);  // no key: it would wait for ever
  keys.type("q");
  G_BARHLP(con, 6);
  // The key must not stay queued, or the next read would take it for its own input.
  EXPECT_EQ(keys.pending(), 0u);
  EXPECT_EQ(con.screen.row_text(24).substr(22, 36), "Digite qualquer tecla para continuar");
}

}  // namespace
}  // namespace velmo::console
