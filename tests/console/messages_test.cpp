// Footer messages, the yes/no question, progress messages and the stops.
#include "console/messages.h"

#include <gtest/gtest.h>

#include <functional>

#include "console/layout.h"
#include "console_fixture.h"

namespace velmo::console {
namespace {

using testing::ConsoleTest;
using testing::kWhiteOnBlue;
using testing::kWhiteOnCyan;

// These tests also start from the drawn start screen, so message 001 is already used and its
// footer is already in the backend's list. The fixture's console, keys and clock let a test queue
// its answers first, call a routine, and then check the footer row, tones and time slept.
class MessagesTest : public ConsoleTest {
 protected:
  void SetUp() override { COMECAR_TELA_INICIAL_N_VERSAO(con); }
  // The column of the first non-blank character of the footer, -1 for a blank row.
  int footer_start() const {
    auto at = con.screen.row_text(24).find_first_not_of(' ');
    return at == std::string::npos ? -1 : static_cast<int>(at);
  }
};

TEST_F(MessagesTest, FooterTextsArePlacedByTheirRoutinesRule) {
  struct Case {
    const char* routine;
    std::function<void(Console&, std::string_view)> show;
    std::string text;
    int column;  // where the first character of `text` lands
  };
  // G_MENS takes a further beep argument, so it does not fit the two-argument signature directly.
  // The lambda lets the default value apply.
  auto g_mens = [](Console& c, std::string_view t) { G_MENS(c, t); };
  const std::string fifty = "Conferindo Inconsistencias 001 - Iniciando ... ...";
  // Two centring rules are at work. G_CENTRA and MENS start at (78 - length) / 2, which gives 30
  // for 17 characters and -2 for 82. G_MENS starts at (80 - trimmed length) / 2 and never left of
  // column 0: "abc" lands at 38, and 90 characters at 0 instead of -5.
  const Case cases[] = {
      {"G_CENTRA", G_CENTRA, "Finalizar ? (S/N)", 30},
      {"MENS", MENS, "ab", 38},
      {"MENS", MENS, "abc", 37},
      {"G_MENS", g_mens, fifty, 15},
      {"G_MENS", g_mens, "abc", 38},
      {"G_MENS", g_mens, "   abc", 38},  // centred by its trimmed length, blanks written
      {"G_MENS", g_mens, std::string(90, 'x'), 0},
      {"G_CENTRA", G_CENTRA, std::string(82, 'y'), -2},
  };
  for (const auto& c : cases) {
    c.show(con, c.text);
    std::string row = con.screen.row_text(24);
    // A negative column means that the start of the text is cut off at the left edge. For 82
    // characters at -2, the first two are lost and the remaining 80 fill the row.
    int from = std::max(c.column, 0);
    int shown = std::min<int>(80 - from, static_cast<int>(c.text.size()) - (from - c.column));
    EXPECT_EQ(row.substr(from, shown), c.text.substr(from - c.column, shown))
        << c.routine << " " << c.text;
    if (from > 0) {
      EXPECT_EQ(row.substr(0, from), std::string(from, ' ')) << c.routine << " " << c.text;
    }
    EXPECT_TRUE(all_attr(24, 0, 24, 79, kWhiteOnCyan)) << c.routine;
  }
  EXPECT_EQ(fifty.size(), 50u);
}

TEST_F(MessagesTest, SingleBlankNoteLeavesOnlyABlankAtColumnForty) {
  G_MENS(con, "something long on the footer");
  G_MENS(con, " ");
  // The helper returns -1 only for a blank row, so the long text before it must have been erased
  // completely.
  EXPECT_EQ(footer_start(), -1);
  EXPECT_TRUE(all_attr(24, 0, 24, 79, kWhiteOnCyan));
  EXPECT_EQ(backend.footers.back(), " ");
}

TEST_F(MessagesTest, EachRoutineLeavesItsOwnColourCurrent) {
  // This colour differs from both console defaults, which makes a restored colour distinguishable
  // from one left behind. G_MENS and G_ERRO give the caller's colour back, G_CENTRA and G_CONF
  // leave vcor_padrao, and MENS leaves vcor_status. Code that writes next without setting a colour
  // depends on this.
  con.screen.set_colour("gr+/n");
  G_MENS(con, "x");
  EXPECT_EQ(con.screen.colour(), "gr+/n");
  G_CENTRA(con, "x");
  EXPECT_EQ(con.screen.colour(), con.vcor_padrao);
  MENS(con, "x");
  EXPECT_EQ(con.screen.colour(), con.vcor_status);
  con.screen.set_colour("gr+/n");
  keys.type("n");
  G_CONF(con, "x");
  EXPECT_EQ(con.screen.colour(), con.vcor_padrao);
  con.screen.set_colour("gr+/n");
  G_ERRO(con, "x");
  EXPECT_EQ(con.screen.colour(), "gr+/n");
}

TEST_F(MessagesTest, ErrorNoticeSoundsWaitsFourSecondsAndPutsTheFooterBack) {
  G_BARHLP(con, 1);
  const std::string help = con.screen.row_text(24);
  const auto slept_before = clock.slept();
  G_ERRO(con, " Erro de Conexao , olhe o sql1.log ");
  EXPECT_EQ(con.screen.row_text(24), help);
  EXPECT_TRUE(all_attr(24, 0, 24, 79, kWhiteOnCyan));
  ASSERT_EQ(con.tones().size(), 1u);
  EXPECT_EQ(con.tones()[0].hz, 900);
  EXPECT_EQ(con.tones()[0].ticks, 10);
  EXPECT_EQ(clock.slept() - slept_before, Millis(549 + 4000));
  // The screen shows the help bar again, yet the last footer reported is still the notice. Putting
  // the old row back is not reported as a new footer text.
  EXPECT_EQ(backend.footers.back(), " Erro de Conexao , olhe o sql1.log ");
}

TEST_F(MessagesTest, KeyDuringTheErrorWaitEndsItAndIsConsumed) {
  keys.type("x");
  keys.push(Key::of(Key::Kind::Enter));
  const auto slept_before = clock.slept();
  G_ERRO(con, "Aviso");
  // Only the 10-tick tone counts here, because the waiting key ends the four-second wait before it
  // takes any time.
  EXPECT_EQ(clock.slept() - slept_before, Millis(549));
  // Two keys were queued and one is left, so the notice takes exactly one key and the Enter
  // remains for the next read.
  ASSERT_EQ(keys.pending(), 1u);
  EXPECT_TRUE(con.read_key()->is(Key::Kind::Enter));
}

TEST_F(MessagesTest, ErrorNoticeIsShownCentredWhileItWaits) {
  testing::FooterCapture capture;
  // The notice is gone from the screen by the time G_ERRO returns. A second console on a capturing
  // backend, sharing the keys and the clock, keeps the footer rows seen on the way.
  Console watched(capture, keys, clock);
  COMECAR_TELA_INICIAL_N_VERSAO(watched);
  const std::string before = watched.screen.row_text(24);
  G_ERRO(watched, "Finalizar ? (S/N)");
  int shown = 0;
  // The 17 characters start at (78 - 17) / 2, rounded down to 30. Each matching row adds one, and
  // the check asks for at least one so that it does not depend on how often the screen is
  // refreshed.
  for (const auto& row : capture.rows) shown += row.substr(30, 17) == "Finalizar ? (S/N)";
  EXPECT_GE(shown, 1);
  EXPECT_EQ(capture.rows.back(), before);
}

TEST_F(MessagesTest, ConfirmationAnswersAndIgnoresOtherKeys) {
  struct Case {
    std::string typed;  // characters, or "\x1b" for Esc
    bool answer;
  };
  // The last two cases put keys that are no answer before the real one: "x", "1" and a blank
  // before "s", then "q" and Enter before "N". Enter does not confirm, and Esc counts as no.
  const Case cases[] = {{"s", true},     {"S", true},    {"n", false},   {"N", false},
                        {"\x1b", false}, {"x1 s", true}, {"q\rN", false}};
  for (const auto& c : cases) {
    G_BARHLP(con, 1);
    const std::string help = con.screen.row_text(24);
    // Esc and Enter are queued as key kinds and the rest as characters, one by one, so that the
    // typed order is kept.
    for (char ch : c.typed) {
      if (ch == '\x1b')
        press(Key::Kind::Esc);
      else if (ch == '\r')
        press(Key::Kind::Enter);
      else
        keys.type(std::string(1, ch));
    }
    EXPECT_EQ(G_CONF(con, "Finalizar"), c.answer) << c.typed;
    // An empty queue shows that the ignored keys were consumed as well, not left for a later read.
    EXPECT_EQ(keys.pending(), 0u) << c.typed;
    EXPECT_EQ(con.screen.row_text(24), help) << c.typed;
  }
  EXPECT_EQ(backend.footers.back(), "Finalizar ? (S/N)");
  EXPECT_EQ(con.tones().back().hz, 900);
  EXPECT_EQ(con.tones().back().ticks, 5);
}

TEST_F(MessagesTest, ConfirmationPromptStaysOnTheFooterWhileOtherKeysArrive) {
  // Both consoles read from the same queue, so this "x" reaches G_CONF before the "n" that answers
  // it.
  keys.type("x");
  testing::FooterCapture capture;
  Console watched(capture, keys, clock);
  COMECAR_TELA_INICIAL_N_VERSAO(watched);
  keys.type("n");
  EXPECT_FALSE(G_CONF(watched, "Finalizar"));
  // Both key reads showed the question at column 30.
  int shown = 0;
  for (const auto& row : capture.rows) shown += row.substr(30, 17) == "Finalizar ? (S/N)";
  EXPECT_GE(shown, 2);
}

TEST_F(MessagesTest, ProgressMessagesAreNumberedAndRaiseTheCounter) {
  EXPECT_EQ(con.W_SEQ_DE_MENSAGEM, 2);
  MENSAGEM_NO_RODAPE(con, "Tabelas");
  // Without a text the blanks on both sides of it remain, which gives two between the dash and the
  // dots. The number is still used up.
  MENSAGEM_NO_RODAPE(con);
  EXPECT_EQ(con.W_SEQ_DE_MENSAGEM, 4);
  // Guards the subtraction below: with fewer than two entries the unsigned index would wrap round.
  ASSERT_GE(backend.footers.size(), 3u);
  EXPECT_EQ(backend.footers[backend.footers.size() - 2],
            "Conferindo Inconsistencias 002 - Tabelas ...");
  EXPECT_EQ(backend.footers.back(), "Conferindo Inconsistencias 003 -  ...");
  EXPECT_EQ(con.screen.row_text(24).substr(21, 37), "Conferindo Inconsistencias 003 -  ...");
}

TEST_F(MessagesTest, BeepFlagRingsTheBell) {
  G_MENS(con, "x", true);
  ASSERT_EQ(con.tones().size(), 1u);
  EXPECT_EQ(con.tones()[0].hz, 700);
  EXPECT_EQ(con.tones()[0].ticks, 3);
}

TEST_F(MessagesTest, CommonStopClearsToWhiteOnBlackAndEndsWithStatusZero) {
  con.screen.set_cursor(10, 10);
  // The stop leaves by throwing ProgramEnd with the exit status. FAIL is reached only if the call
  // returns, and any other exception goes past this handler and fails the test.
  try {
    G__CANCEL(con);
    FAIL() << "G__CANCEL returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 0);
  }
  EXPECT_TRUE(all_attr(0, 0, 24, 79, make_attr(7, 0)));
  EXPECT_EQ(con.screen.row_text(24), std::string(80, ' '));
  EXPECT_EQ(con.screen.cursor_row(), 0);
  EXPECT_EQ(con.screen.cursor_col(), 0);
  EXPECT_EQ(con.screen.colour(), "W/N");
}

TEST_F(MessagesTest, GuardStopShowsItsAlertThenEndsWithStatusOne) {
  // The alert waits for a key before the stop goes on, so one has to be queued beforehand.
  press(Key::Kind::Enter);
  try {
    G_FIM(con);
    FAIL() << "G_FIM returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
  }
  ASSERT_EQ(backend.alerts.size(), 1u);
  EXPECT_EQ(backend.alerts[0],
            std::vector<std::string>{"\"g_fim()\" nao pode ser usado em callexe"});
  EXPECT_EQ(con.tones().back().hz, 900);
}

TEST_F(MessagesTest, OrderlyStopEndsWithTheGivenStatus) {
  try {
    // Status 1 is passed in because it differs from the 0 of the common stop, so a fixed zero
    // would be noticed.
    stop_run(con, 1);
    FAIL() << "stop_run returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
  }
  EXPECT_TRUE(G_F2NAO());
}

}  // namespace
}  // namespace velmo::console
