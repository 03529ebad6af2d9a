// Scripted keys, the fake clock, tones and dates.
#include <gtest/gtest.h>

#include <stdexcept>

#include "console/environment.h"
#include "console_fixture.h"

namespace velmo::console {
namespace {

using testing::ConsoleTest;

// Checks the console's input and time helpers without a terminal or real waiting: scripted keys
// and tones spend their time on a fake clock, so a test reads the elapsed time back from it. Key
// classification and date parsing are checked as plain calls, where an empty optional or an empty
// date stands for input that was not accepted.
TEST(ScriptedKeysTest, GivesKeysInOrderThenRunsOutTimedWaitsOnTheClock) {
  FakeClock clock;
  ScriptedKeys keys(clock);
  keys.type("aB");
  keys.push(Key::of(Key::Kind::Enter));
  EXPECT_EQ(keys.read(std::nullopt)->ch, 'a');
  EXPECT_EQ(keys.read(Millis(10))->ch, 'B');
  EXPECT_TRUE(keys.read(std::nullopt)->is(Key::Kind::Enter));
  EXPECT_EQ(clock.slept(), Millis(0));
  // With the script used up, a timed read sleeps its whole limit on the clock and gives no key;
  // the untimed read below has no limit to run out, so it throws instead of hanging.
  EXPECT_FALSE(keys.read(Millis(4000)).has_value());
  EXPECT_EQ(clock.slept(), Millis(4000));
  EXPECT_THROW(keys.read(std::nullopt), std::logic_error);
}

// What both terminal back ends make of a typed character before any code page conversion.
TEST(ControlOrAsciiKeyTest, ControlCharactersAreKeysAsciiIsItselfTheRestIsLeftToTheBackEnd) {
  const struct {
    wchar_t typed;
    Key::Kind kind;
  } controls[] = {{L'\r', Key::Kind::Enter},    {L'\n', Key::Kind::Enter},
                  {0x1B, Key::Kind::Esc},       {L'\t', Key::Kind::Tab},
                  {0x08, Key::Kind::Backspace}, {0x7F, Key::Kind::Backspace},
                  {0x01, Key::Kind::Other}};
  for (const auto& c : controls) {
    SCOPED_TRACE(static_cast<int>(c.typed));
    const auto key = control_or_ascii_key(c.typed);
    // ASSERT leaves the test here, so the lines below never dereference an empty optional.
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(key->is(c.kind));
  }
  for (wchar_t typed : {L' ', L'a', L'Z', L'~'}) {
    const auto key = control_or_ascii_key(typed);
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(key->is(Key::Kind::Char));
    EXPECT_EQ(key->ch, static_cast<std::uint8_t>(typed));
  }
  EXPECT_FALSE(control_or_ascii_key(L'\u00e9').has_value());
  EXPECT_FALSE(control_or_ascii_key(L'\u2500').has_value());
}

using ToneTest = ConsoleTest;

TEST_F(ToneTest, RingsTheBellAndTakesItsTicksOnTheClock) {
  con.tone(900, 10);
  con.tone(700, 3);
  EXPECT_EQ(backend.bells, 2);
  ASSERT_EQ(con.tones().size(), 2u);
  EXPECT_EQ(con.tones()[0].hz, 900);
  EXPECT_EQ(con.tones()[1].ticks, 3);
  // 10 ticks = 549 ms, 3 ticks = 165 ms.
  EXPECT_EQ(clock.slept(), Millis(549 + 165));
}

TEST(Dates, StoredFormIsEightDigitsAndInvalidTextGivesTheEmptyDate) {
  EXPECT_EQ((Date{2018, 5, 3}).dtos(), "20180503");
  EXPECT_EQ(Date{}.dtos(), "        ");
  EXPECT_EQ(date_from_dtos("20240229"), (Date{2024, 2, 29}));
  // In turn: no leap day in 2023, seven digits, eight characters but not all digits, month 13, the
  // blanks that an empty date is stored as, and no text.
  for (const char* bad : {"20230229", "2018053", "2018-5-3", "20181301", "        ", ""}) {
    EXPECT_TRUE(date_from_dtos(bad).empty()) << bad;
  }
}

TEST(Dates, TypedDatesFollowTheEnvironmentFormat) {
  Environment env;
  env.date_format = "dd/mm/yyyy";
  EXPECT_EQ(date_from_text(env, "03/05/2018"), (Date{2018, 5, 3}));
  EXPECT_EQ(date_from_text(env, "31/12/1999"), (Date{1999, 12, 31}));
  // A day past the month's end gives the empty date; it does not roll over into March.
  EXPECT_TRUE(date_from_text(env, "31/02/2018").empty());
  EXPECT_TRUE(date_from_text(env, "  /  /    ").empty());
  env.date_format = "mm/dd/yy";
  // With a two-digit year format, 18 is read as 1918, not 2018.
  EXPECT_EQ(date_from_text(env, "05/03/18"), (Date{1918, 5, 3}));
}

}  // namespace
}  // namespace velmo::console
