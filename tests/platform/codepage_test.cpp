// The console code page against the terminal's, the log's and the file system's encodings.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include "platform/names.h"

namespace velmo::platform {
namespace {

TEST(ConverterTest, BoxCharactersAndAccentsBothWays) {
  Converter to_utf8("UTF-8", "CP850");
  EXPECT_EQ(to_utf8.convert("\xDA\xC4\xBF\xB3\xC0\xD9"), "┌─┐│└┘");
  Converter to_cp850("CP850", "UTF-8");
  EXPECT_EQ(to_cp850.convert("ação"), "a\x87\xC6o");
}

// One '?' for each character that cannot be told, whether the target lacks it or the source
// holds no character there, and the loss is reported; the rest of the text comes through.
TEST(ConverterTest, WhatCannotBeToldIsOneQuestionMarkAndReported) {
  struct Case {
    std::string input, output;
    bool lost;
  } cases[] = {
      {"ação", "a\x87\xC6o", false},
      {"a€b", "a?b", true},          // not in the code page
      {"a\xE2\x82z", "a?z", true},   // a cut UTF-8 sequence
      {"\xFF\xFEok", "??ok", true},  // bytes that begin nothing
  };
  for (const Case& c : cases) {
    Converter to_cp850("CP850", "UTF-8");
    bool lost = false;
    EXPECT_EQ(to_cp850.convert(c.input, &lost), c.output) << c.input;
    EXPECT_EQ(lost, c.lost) << c.input;
  }
}

// A name typed in the console code page opens the file the file system names that way, and
// reads back the same; a name with a character the code page lacks does not fit.
TEST(NamesTest, ConsoleNamesAndFileSystemNamesRoundTrip) {
  const std::string typed = "ve180503 a\x87\xC6o.windows";
  EXPECT_EQ(console_from_path(path_from_console(typed)), typed);
  EXPECT_TRUE(fits_console(path_from_console(typed)));
  EXPECT_FALSE(fits_console(std::filesystem::path(u8"pre\u00e7o \u20ac.zip")));
  EXPECT_EQ(console_from_path(std::filesystem::path(u8"pre\u00e7o \u20ac.zip")), "pre\x87o ?.zip");
}

}  // namespace
}  // namespace velmo::platform
