// The scrambling transform, unscrambling to text or date, and the key settings.
#include "run/scrambling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/messages.h"
#include "support/test_run.h"

namespace velmo::run {
namespace {

using testing::TestRun;

// Tests a byte transform that undoes itself, and the reader built on it. CRIPTOGRAFA_DADO is
// called directly with a key and generator, or through the run without a generator argument; known
// answers and properties such as length and reversibility hold it in place.
// PEGA_CRIPTOGRAFADO_DADO then takes scrambled text, its stored kind and the wanted kind, and
// gives text, a date or the end of the run. Tests that need settings build their own TestRun, so
// no run state passes between them.
std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) text.push_back(static_cast<char>(v));
  return text;
}

// One fixed vector: the same key and generator must lead from plain to scrambled and back.
struct KnownAnswer {
  std::string key;
  std::uint16_t generator;
  std::string plain;
  std::string scrambled;
};

TEST(Scrambling, KnownAnswers) {
  // Zero plain bytes bring out the key stream itself: DA BC A1 49 for "AB" with 0xA5C3. Keys and
  // texts here include zero and high bytes, so neither may be handled as C strings.
  const KnownAnswer cases[] = {
      {"AB", 0xA5C3, bytes({0x00, 0x00, 0x00, 0x00}), bytes({0xDA, 0xBC, 0xA1, 0x49})},
      {"xy", 0x0000, "abc", bytes({0xAA, 0x0E, 0x42})},
      {"Chave", 0x1234, "VELMO-VELMO!",
       bytes({0x5F, 0x7F, 0x79, 0xC7, 0x9D, 0x8E, 0xEE, 0xB6, 0x87, 0x43, 0x0F, 0xA5})},
      {"VelmoChaveDados", 0xA5C3, "-VELMO=P",
       bytes({0x87, 0x37, 0xC4, 0xBD, 0x67, 0x0A, 0xD0, 0x39})},
      {bytes({0xFF, 0x00, 0x80}), 0xFFFF, bytes({0x1A, 0x00, 0x20, 0xFF}),
       bytes({0x27, 0x9D, 0x38, 0xDD})},
  };
  for (const KnownAnswer& c : cases) {
    EXPECT_EQ(CRIPTOGRAFA_DADO(c.plain, c.key, c.generator), c.scrambled) << c.key;
    // No separate inverse exists: a second pass with the same key and generator restores the plain
    // bytes.
    EXPECT_EQ(CRIPTOGRAFA_DADO(c.scrambled, c.key, c.generator), c.plain) << c.key;
  }
}

TEST(Scrambling, RoundTripKeepsEveryByteAndLength) {
  TestRun t;
  const std::string& key = t.run.settings.V_SENHA_B_D;
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  EXPECT_EQ(t.scramble(t.scramble(every_byte)), every_byte);

  // Lengths run from nothing to twenty times the 15-character key. Since 37 is odd, i * 37 passes
  // through all 256 byte values before it repeats, and adding length shifts where it starts.
  for (std::size_t length = 0; length <= 300; ++length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
      text.push_back(static_cast<char>((i * 37 + length) % 256));
    const std::string once = CRIPTOGRAFA_DADO(t.run, text, key);
    ASSERT_EQ(once.size(), length);
    // A zero byte in the key stream leaves its text byte as it was, so very short texts may come
    // out unchanged; only from four bytes on is a difference demanded.
    if (length >= 4) {
      EXPECT_NE(once, text) << length;
    }
    ASSERT_EQ(CRIPTOGRAFA_DADO(t.run, once, key), text) << length;
  }
}

// Two characters is the shortest key that works. Below that even "any text" gives an empty result,
// not the text unchanged.
TEST(Scrambling, KeyShorterThanTwoGivesEmptyText) {
  for (std::string_view key : {std::string_view{}, std::string_view{"A"}}) {
    EXPECT_EQ(CRIPTOGRAFA_DADO("any text", key, 0xA5C3), "");
    EXPECT_EQ(CRIPTOGRAFA_DADO("", key, 0xA5C3), "");
  }
  EXPECT_EQ(CRIPTOGRAFA_DADO("", "AB", 0xA5C3), "");
  EXPECT_EQ(CRIPTOGRAFA_DADO("x", "AB", 0xA5C3).size(), 1u);
}

TEST(Scrambling, KeyStreamDoesNotDependOnTheText) {
  const std::string key = "VelmoChaveDados";
  const std::string first(70, 'a');
  std::string second;
  for (int i = 0; i < 70; ++i) second.push_back(static_cast<char>(i * 11));
  const std::string e1 = CRIPTOGRAFA_DADO(first, key, 0xA5C3);
  const std::string e2 = CRIPTOGRAFA_DADO(second, key, 0xA5C3);
  for (std::size_t i = 0; i < first.size(); ++i) {
    // The stream byte cancels out: (a ^ s) ^ (b ^ s) = a ^ b. At i = 1 that is 0x61 ^ 0x0B = 0x6A,
    // whatever the key gives there.
    EXPECT_EQ(e1[i] ^ e2[i], first[i] ^ second[i]) << i;
  }
}

TEST(Scrambling, GeneratorAndKeyBothChangeTheResult) {
  const std::string text(20, 'x');
  const std::string base = CRIPTOGRAFA_DADO(text, "VelmoChaveDados", 0xA5C3);
  // The smallest change is enough: one step of the generator here, the last key character below.
  EXPECT_NE(CRIPTOGRAFA_DADO(text, "VelmoChaveDados", 0xA5C4), base);
  EXPECT_NE(CRIPTOGRAFA_DADO(text, "VelmoChaveDadoz", 0xA5C3), base);
}

std::string text_of(const StoredValue& value) {
  // EXPECT, because ASSERT cannot be used in a function that returns a value. The fallback then
  // keeps std::get from throwing on the wrong alternative.
  EXPECT_TRUE(std::holds_alternative<std::string>(value));
  return std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : "";
}

console::Date date_of(const StoredValue& value) {
  // An empty Date is also the expected answer for bad dates, so this check is what tells it from a
  // result of the wrong type.
  EXPECT_TRUE(std::holds_alternative<console::Date>(value));
  return std::holds_alternative<console::Date>(value) ? std::get<console::Date>(value)
                                                      : console::Date{};
}

TEST(Unscrambling, TextAndPaddingOfFixedWidthFields) {
  TestRun t;
  const std::string key = t.run.settings.V_SENHA_B_D;
  const std::string plain = "VELMOATU.EXE 20180503";
  const std::string stored = t.scramble(plain);
  EXPECT_EQ(text_of(PEGA_CRIPTOGRAFADO_DADO(t.run, stored, "C", "C", key)), plain);
  // The blanks are added after scrambling, as a fixed-width field would pad. They must go before
  // unscrambling, or they would turn into twenty extra bytes.
  EXPECT_EQ(text_of(PEGA_CRIPTOGRAFADO_DADO(t.run, stored + std::string(20, ' '), "C", "C", key)),
            plain);
  // Exact comparison is off: a kind that begins with "C" is "C".
  EXPECT_EQ(text_of(PEGA_CRIPTOGRAFADO_DADO(t.run, stored, "CX", "C", key)), plain);
}

TEST(Unscrambling, BlankOrLineEndAtEitherEndOfTheScrambledFormIsLost) {
  TestRun t;
  const std::string key = t.run.settings.V_SENHA_B_D;
  // Scrambling zeros yields the stream, which lets the test choose plain bytes whose scrambled
  // form is a given blank or line end.
  const std::string stream = t.scramble(std::string(12, '\0'));
  for (char edge : {' ', '\t', '\n', '\r'}) {
    std::string plain = "ABCDEFGHIJKL";
    plain[0] = static_cast<char>(edge ^ stream[0]);
    const std::string stored = t.scramble(plain);
    ASSERT_EQ(stored[0], edge);
    // Losing the first byte moves the others one place along the stream, so the whole text comes
    // out different, not just one character short.
    EXPECT_EQ(text_of(PEGA_CRIPTOGRAFADO_DADO(t.run, stored, "C", "C", key)),
              t.scramble(stored.substr(1)))
        << int(edge);
  }
  std::string plain = "ABCDEFGHIJKL";
  plain[11] = static_cast<char>(' ' ^ stream[11]);
  const std::string stored = t.scramble(plain);
  ASSERT_EQ(stored.back(), ' ');
  // A loss at the end moves nothing: the first eleven characters survive.
  EXPECT_EQ(text_of(PEGA_CRIPTOGRAFADO_DADO(t.run, stored, "C", "C", key)), plain.substr(0, 11));
}

TEST(Unscrambling, Dates) {
  TestRun t;
  const std::string key = t.run.settings.V_SENHA_B_D;
  struct Case {
    const char* plain;
    console::Date date;
  };
  // Only the leading YYYYMMDD counts, so the time after it is ignored. Impossible days, month 13,
  // letters and seven digits all give the empty Date.
  const Case cases[] = {
      {"20180503__14:02:09", {2018, 5, 3}},
      {"20200229", {2020, 2, 29}},
      {"20190229", {}},
      {"20181303", {}},
      {"2018AB03", {}},
      {"2018050", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(date_of(PEGA_CRIPTOGRAFADO_DADO(t.run, t.scramble(c.plain), "C", "D", key)), c.date)
        << c.plain;
  }
}

TEST(Unscrambling, OtherStoredKindGivesEmptyTextWithoutTheKey) {
  TestRun t;
  // The stored kind is looked at first: even the unknown wanted kind "X" ends nothing here, and a
  // wanted date still comes back as text. Lower-case "c" is not "C".
  for (std::string_view kind : {"D", "N", "", "c"}) {
    for (std::string_view wanted : {"C", "D", "X"}) {
      EXPECT_EQ(text_of(PEGA_CRIPTOGRAFADO_DADO(t.run, "stored", kind, wanted, "")), "")
          << kind << " " << wanted;
    }
  }
  EXPECT_TRUE(t.backend.footers.empty());
}

TEST(Unscrambling, UnknownWantedKindEndsTheRunWithStatusOne) {
  for (std::string_view wanted : {"X", "", "c"}) {
    // A new run for each kind, so that the footer checked below belongs to this failure.
    TestRun t;
    try {
      PEGA_CRIPTOGRAFADO_DADO(t.run, "abc", "C", wanted, t.run.settings.V_SENHA_B_D);
      ADD_FAILURE() << "the run went on for wanted kind \"" << wanted << "\"";
    } catch (const console::ProgramEnd& end) {
      EXPECT_EQ(end.status, 1);
    }
    // Must stop the test when it fails, since front() on an empty list is undefined.
    ASSERT_FALSE(t.backend.footers.empty());
    EXPECT_NE(t.backend.footers.front().find("nao definido"), std::string::npos);
  }
}

TEST(KeySettings, ComeFromTheDeploymentSettings) {
  TestRun t;
  const RunSettings& s = t.run.settings;
  EXPECT_EQ(s.V_SENHA_B_D, t.deploy.data_key);
  EXPECT_EQ(s.V_SENHA_B_D.size(), 15u);
  EXPECT_EQ(s.V_SENHA_ARQUIVOS_VERSOES_NO_SITE, t.deploy.package_password_prefix);
  // The order matters: prefix first, then suffix, 24 characters together.
  EXPECT_EQ(s.V_SENHA_DO_ZIP, t.deploy.package_password_prefix + t.deploy.program_file_key_suffix);
  EXPECT_EQ(s.V_SENHA_DO_ZIP.size(), 24u);
}

}  // namespace
}  // namespace velmo::run
