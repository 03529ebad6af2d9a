// Field values in the caller's form, and the names the driver lets into SQL.
#include "data/sqldriver/values.h"

#include <gtest/gtest.h>

#include "data/sqldriver/names.h"

namespace velmo::sqldriver {
namespace {

// Checks the conversions between a caller's text, the stored field form and the database
// parameter, then the rules that names must pass before they enter SQL. Each case calls a free
// function on literals, so no server or fixture is needed.
TEST(Values, NumbersTakeTheFieldsDecimalsRoundingHalvesAway) {
  // 9.995 has no exact binary form and as a double would round to 9.99; the expected 10.00 needs
  // decimal digits and a carry across the point. A result of zero loses its minus sign.
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {"12.5", 2, "12.50"}, {"0.125", 2, "0.13"}, {"-0.125", 2, "-0.13"}, {"9.995", 2, "10.00"},
      {" 7 ", 0, "7"},      {"-0", 2, "0.00"},    {"-0.001", 2, "0.00"},  {".5", 0, "1"},
      {"+3.", 1, "3.0"},    {"007", 0, "7"},      {"99.99", 1, "100.0"},
  };
  for (const auto& [in, decimals, out] : cases) EXPECT_EQ(decimal_text(in, decimals), out) << in;
  for (const std::string bad : {"", "-", ".", "1.2.3", "1e5", "12a", "--1"})
    EXPECT_THROW(decimal_text(bad, 2), BadValue) << bad;
}

TEST(Values, PutFormsFollowTheFieldType) {
  const FieldDef c{"C001", 'C', 4, 0, 0}, d{"C002", 'D', 8, 0, 0}, n{"C003", 'N', 6, 1, 0},
      m{"C004", 'M', 10, 0, 0};
  EXPECT_EQ(normalise(c, "ab"), "ab  ");
  EXPECT_EQ(normalise(c, "abcdef"), "abcd");
  // The explicit length keeps the zero byte, which would otherwise end the literal; padding counts
  // bytes.
  EXPECT_EQ(normalise(c, std::string("\0\xff", 2)), std::string("\0\xff  ", 4));
  EXPECT_EQ(normalise(d, ""), "        ");
  EXPECT_EQ(normalise(d, "20240229"), "20240229");
  EXPECT_THROW(normalise(d, "2024-02-29"), BadValue);
  EXPECT_EQ(normalise(n, ""), "0.0");
  EXPECT_EQ(normalise(n, "1.25"), "1.3");
  EXPECT_EQ(normalise(m, std::string("x\0y", 3)), std::string("x\0y", 3));

  // A blank date travels as NULL and, below, NULL comes back as eight blanks.
  EXPECT_EQ(to_param(d, "        ").kind, Param::Kind::Null);
  EXPECT_EQ(to_param(d, "20240229").value, "2024-02-29");
  EXPECT_EQ(to_param(c, "ab  ").kind, Param::Kind::Bytes);
  EXPECT_EQ(from_database(d, std::nullopt), "        ");
  EXPECT_EQ(from_database(c, std::string("ab")), "ab  ");
}

TEST(Names, OnlyPlainIdentifiersPass) {
  EXPECT_EQ(table_name("M001_DBF"), "m001_dbf");
  EXPECT_EQ(column_name("C042_036"), "c042_036");
  EXPECT_EQ(alias_name("_nv_mv"), "_NV_MV");
  EXPECT_EQ(tag_name("01"), "01");
  // The 49 letters are one more than the longest names used below.
  for (const std::string& bad :
       std::vector<std::string>{"", "1abc", "a-b", "a b", "a;drop", "a\"b", "a`b", "velmo_tags",
                                "VELMO_x", std::string(49, 'a')}) {
    EXPECT_FALSE(table_name(bad)) << bad;
    EXPECT_FALSE(column_name(bad)) << bad;
  }
  EXPECT_FALSE(tag_name("0;1"));
  EXPECT_FALSE(tag_name("01234567890"));
  EXPECT_FALSE(alias_name("a.b"));
  // PostgreSQL cuts identifiers at 63 bytes, and these parts alone make 48 + 48 + 10 = 106.
  EXPECT_LE(index_name(std::string(48, 'a'), std::string(48, 'b'), "0123456789").size(), 63u);
  EXPECT_NE(index_name("t", "bag1", "01"), index_name("t", "bag2", "01"));
}

}  // namespace
}  // namespace velmo::sqldriver
