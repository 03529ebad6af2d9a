// Index keys: parsing, client-side evaluation, widths, and on real servers that the SQL form
// of a key gives the same bytes, and so the same order, as the client-side evaluation.
#include "data/sqldriver/key_expression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "data/sqldriver/mariadb/dialect.h"
#include "data/sqldriver/postgres/dialect.h"
#include "support/engine_context.h"
#include "support/test_support.h"

namespace velmo::sqldriver {
namespace {

using velmo::testing::Engine;

// Holds the two forms of an index key to the same answer. KeyExpression::parse reads the text
// without knowing field types; evaluate() then builds the key bytes from a record through a
// callback, while width() and to_sql() ask a lookup for the field definitions and refuse keys that
// do not fit them. The last part loads kRecords into a real table, indexes the SQL form of each
// key in kKeys, and compares the server's listing with the one expected_order() makes from
// evaluate().
const postgres::PostgresDialect kPostgresDialect;
const mariadb::MariaDbDialect kMariaDbDialect;

// ---------------------------------------------------------------------------------------
// Parsing

TEST(KeyExpressionParse, AcceptsTheCatalogKeys) {
  // Field names come back in upper case, in order of first use and without repeats, so "C001+c001"
  // gives one name. RECNO() is not a field and adds nothing to the list.
  const std::vector<std::pair<std::string, std::vector<std::string>>> keys = {
      {"C004+C002", {"C004", "C002"}},
      {"upper(c951)", {"C951"}},
      {"c801+C014+DESCEND(DTOS(C112))+C113", {"C801", "C014", "C112", "C113"}},
      {"C461+DTOS(C456)+c042+c012", {"C461", "C456", "C042", "C012"}},
      {"C311+STRZERO(C312)", {"C311", "C312"}},
      {"c130+c230+strzero(c231,12,2)", {"C130", "C230", "C231"}},
      {"c037+c501+c502+c012+descend(str(recno()))", {"C037", "C501", "C502", "C012"}},
      {"c123+c324+c217+left(dtos(c213),6)+c214", {"C123", "C324", "C217", "C213", "C214"}},
      {"c012 + c042_036 +  c012_for", {"C012", "C042_036", "C012_FOR"}},
      {"dtos(c451)+c452", {"C451", "C452"}},
      {"CfopComp+CHAVE+ORIGEM+c0371", {"CFOPCOMP", "CHAVE", "ORIGEM", "C0371"}},
      {"C001+c001", {"C001"}},
      {"Descend ( Str( RecNo( ) , 7 ) )", {}},
  };
  for (const auto& [text, fields] : keys) {
    SCOPED_TRACE(text);
    const KeyExpression key = KeyExpression::parse(text);
    // The text is kept exactly as written, case and blanks included; only the field names are
    // normalised.
    EXPECT_EQ(key.text(), text);
    EXPECT_EQ(key.fields(), fields);
  }
}

TEST(KeyExpressionParse, RefusesWhatTheLanguageCannotSay) {
  // Each key is paired with a piece of its message. RECNO() is a number, so it is refused bare or
  // inside UPPER and has to go through STR or STRZERO. Decimals must leave room in the width:
  // STR(C001,5,5) is refused.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"m2921DD(C374)", "unknown function M2921DD"},
      {"C001+M2921DD(C002)", "unknown function M2921DD"},
      {"", "expected a field"},
      {"   ", "expected a field"},
      {"C001+", "expected a field"},
      {"+C001", "expected a field"},
      {"C001 C002", "unexpected"},
      {"C001-C002", "unexpected"},
      {"'abc'+C001", "expected a field"},
      {"DTOS(C001", "expected \")\""},
      {"DTOS(C001+C002)", "DTOS takes a date field"},
      {"STR(DTOS(C001))", "takes a numeric field"},
      {"STR(C001,0)", "width"},
      {"STR(C001,5,5)", "decimals"},
      {"STRZERO(C001,300)", "width"},
      {"LEFT(C001)", "expected \",\""},
      {"RECNO()", "RECNO()"},
      {"C001+RECNO()", "RECNO()"},
      {"UPPER(RECNO())", "RECNO()"},
      {"RECNO(C001)", "expected \")\""},
  };
  for (const auto& [text, message] : refused) {
    SCOPED_TRACE(text);
    try {
      KeyExpression::parse(text);
      ADD_FAILURE() << "accepted";
    } catch (const KeyExpressionError& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
}

// Nesting is capped: a key nested past the cap is a parse error, not a stack overflow, however
// deep it goes; one at the cap still parses and evaluates. The message quotes the start of
// the key only.
TEST(KeyExpressionParse, NestingIsCappedWithAClearError) {
  // nested(2) gives "UPPER(UPPER(C001))".
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "UPPER(";
    text += "C001";
    text += std::string(static_cast<std::size_t>(depth), ')');
    return text;
  };
  const KeyExpression at_cap = KeyExpression::parse(nested(32));
  EXPECT_EQ(at_cap.evaluate([](std::string_view) { return std::string("abc"); }, 1), "ABC");
  // 33 is the first depth past the cap; 50000 would exhaust the stack if the parser went down
  // before checking.
  for (int depth : {33, 1000, 50000}) {
    SCOPED_TRACE(depth);
    try {
      KeyExpression::parse(nested(depth));
      ADD_FAILURE() << "accepted";
    } catch (const KeyExpressionError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("functions nested more than 32 deep"), std::string::npos) << message;
      // The deepest key is 350,004 characters long, so a message that quoted it whole would fail
      // here.
      EXPECT_LT(message.size(), 200u) << message.substr(0, 200);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Evaluation

std::string descended(std::string text) {
  // Taking each byte from 255 reverses the sort order and keeps the length: a blank, 0x20, becomes
  // 0xDF. A second pass restores the text.
  for (char& c : text) c = static_cast<char>(255 - static_cast<unsigned char>(c));
  return text;
}

TEST(KeyExpressionEvaluate, TableOfCases) {
  // std::less<> lets find() take the string_view as it is.
  const std::map<std::string, std::string, std::less<>> record = {
      {"C001", "ab "},  {"C002", "Xy\xe9"}, {"D1", "20240229"}, {"D0", "        "},
      {"N1", "12.50"},  {"N2", "-3"},       {"N3", "0"},        {"N4", "123456.789"},
      {"N5", "-0.004"}, {"N6", "9.995"},    {"N7", "-2.5"},     {"NE", ""},
  };
  // There is no check for a missing name, so every field used in the cases must be in the record.
  // Its names are upper case because the expression asks for them that way.
  const auto field = [&](std::string_view name) { return record.find(name)->second; };
  // STR and STRZERO default to width 10 without decimals. Halves round away from zero: 12.50 gives
  // 13 and -2.5 gives -3. A number too wide becomes stars: 123456.789 rounds to six digits, so
  // width 5 gives "*****". -0.004 at two decimals loses its sign, an empty number counts as 0, and
  // STRZERO puts the minus before the zeros. UPPER leaves the byte 0xE9 alone, and LEFT beyond the
  // end takes what there is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"c001+C002", "ab Xy\xe9"},
      {"c001 +  c002", "ab Xy\xe9"},
      {"DTOS(d1)", "20240229"},
      {"dtos(D0)+c001", "        ab "},
      {"d1+c001", "20240229ab "},
      {"STR(N1)", "        13"},
      {"STR(N1,6,1)", "  12.5"},
      {"str(n1,7,3)", " 12.500"},
      {"STRZERO(N1,8,2)", "00012.50"},
      {"STR(N2,5)", "   -3"},
      {"STRZERO(N2,5)", "-0003"},
      {"STRZERO(N2)", "-000000003"},
      {"STRZERO(N3,3)", "000"},
      {"STR(NE,3)", "  0"},
      {"STR(N4,5)", "*****"},
      {"STRZERO(N2,1)", "*"},
      {"STR(N4,10,2)", " 123456.79"},
      {"STR(N5,5,2)", " 0.00"},
      {"STRZERO(N6,6,2)", "010.00"},
      {"STR(N7,3)", " -3"},
      {"STR(RECNO())", "        42"},
      {"strzero(recno(),4)", "0042"},
      {"descend(str(recno(),3))", descended(" 42")},
      {"DESCEND(c001)+c001", descended("ab ") + "ab "},
      {"DESCEND(DTOS(D0))", std::string(8, '\xdf')},
      {"UPPER(c002)", "XY\xe9"},
      {"LEFT(DTOS(d1),6)", "202402"},
      {"left(c001, 10)", "ab "},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    // 42 is the record number that RECNO() gives.
    EXPECT_EQ(KeyExpression::parse(text).evaluate(field, 42), expected);
  }
  // Parsing accepts this, as it knows no types; evaluation fails because "ab " is not a number.
  EXPECT_THROW(KeyExpression::parse("STR(C001)").evaluate(field, 1), KeyExpressionError);
}

// ---------------------------------------------------------------------------------------
// Widths and the checks that need the table's fields

FieldDef lookup(std::string_view name) {
  static const std::vector<FieldDef> fields = {
      {"C001", 'C', 3, 0, 0}, {"C002", 'C', 3, 0, 0}, {"D1", 'D', 8, 0, 0},
      {"N1", 'N', 6, 2, 0},   {"M1", 'M', 10, 0, 0},
  };
  for (const FieldDef& f : fields) {
    if (f.name == name) return f;
  }
  // An unknown name gets an empty definition, which width() and to_sql() must refuse, as with XYZ
  // below.
  return {};
}

TEST(KeyExpressionWidth, IsTheLengthOfEveryKey) {
  // Widths add up: 3 for c001, 8 for the date and 5 for STR make 16. STRZERO without a width
  // counts 10, and LEFT never widens: left(c001,10) stays at 3.
  const std::vector<std::pair<std::string, int>> cases = {
      {"c001+dtos(d1)+str(n1,5)", 16},
      {"left(c001,2)+strzero(n1)", 12},
      {"descend(str(recno()))", 10},
      {"left(c001,10)", 3},
      {"d1", 8},
      {"upper(descend(c001+c002))", 6},
  };
  for (const auto& [text, width] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(KeyExpression::parse(text).width(lookup), width);
  }
}

TEST(KeyExpressionWidth, RefusesKeysThatDoNotFitTheFields) {
  // Numbers need STR or STRZERO, memos cannot be keys, and DTOS and STR each need their own field
  // type. All of these parse, so the refusal has to come from the calls that see the definitions,
  // and from both alike.
  for (const char* text :
       {"N1", "c001+n1", "M1", "upper(M1)", "DTOS(C001)", "STR(C001)", "STR(D1)", "C001+XYZ"}) {
    SCOPED_TRACE(text);
    const KeyExpression key = KeyExpression::parse(text);
    EXPECT_THROW(key.width(lookup), KeyExpressionError);
    EXPECT_THROW(key.to_sql(kPostgresDialect, lookup), KeyExpressionError);
    EXPECT_THROW(key.to_sql(kMariaDbDialect, lookup), KeyExpressionError);
  }
  EXPECT_TRUE(kMariaDbDialect.key_support_functions().empty());
}

// ---------------------------------------------------------------------------------------
// On the servers: the SQL form gives evaluate()'s bytes and order

struct Record {
  std::int64_t recno;
  std::string c001;  // C 4
  std::string c002;  // C 3
  std::string c112;  // D, "YYYYMMDD" or blanks
  std::string c312;  // N 9,3
  std::string c313;  // N 5,0
};

// Records 1 and 7 are equal but for the number, which makes ties. Record 4 has bytes above 0x7F
// that must sort as unsigned, record 8 has quotes and a backslash, and blank dates become NULL.
// The literal in record 3 is split because "\xe9a" would read the "a" as another hex digit.
const std::vector<Record> kRecords = {
    {1, "ab  ", "Xy\xe9", "20240229", "12.500", "-3"},
    {2, "AB  ", "xY ", "        ", "-3.000", "0"},
    {3,
     "\xe9"
     "a  ",
     "abc", "19991231", "0.000", "17"},
    {4, "ab  ", "\x80\xff ", "        ", "123456.789", "-120"},
    {5, "    ", "   ", "20000101", "0.005", "99999"},
    {6, "Zz  ", "aaa", "20240229", "-0.004", "-5"},
    {7, "ab  ", "Xy\xe9", "20240229", "12.500", "-3"},
    {8, "a\\'x", "a\"b", "00010101", "9.995", "1"},
};

// Chosen to strain the SQL form against these records. STRZERO(c313,4) overflows on 99999, and
// DESCEND turns the 0xFF of record 4 into a zero byte. With c002+descend(str(recno())), record 7
// comes before its twin, record 1.
const std::vector<std::string> kKeys = {
    "c001+c002",
    "C001 + DTOS(C112)",
    "descend(dtos(c112))+c001",
    "upper(c001)+c002",
    "left(c002,2)+strzero(c312,9,2)",
    "str(c312,8,2)",
    "STR(c312)",
    "strzero(c313)",
    "STRZERO(c313,4)",
    "c002+descend(str(recno()))",
    "DESCEND(c002+c001)",
    "c112+str(c313,6)",
    "upper(descend(c002))",
    "left(dtos(c112),6)+c001",
};

FieldDef test_field(std::string_view name) {
  // Must agree with the columns in table_sql(): widths and decimals here decide the SQL form and
  // the key width.
  static const std::vector<FieldDef> fields = {
      {"C001", 'C', 4, 0, 0}, {"C002", 'C', 3, 0, 0}, {"C112", 'D', 8, 0, 0},
      {"C312", 'N', 9, 3, 0}, {"C313", 'N', 5, 0, 0},
  };
  for (const FieldDef& f : fields) {
    if (f.name == name) return f;
  }
  return {};
}

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Reading as unsigned char keeps the shift from giving a negative index: 0xE9 becomes "e9".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string lower(std::string text) {
  // Makes hex digits compare equal in whichever case the server prints them. The cast is needed
  // because tolower is undefined for negative values.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "recno<TAB>hex of the key" per record, in the order of the key, then the record number.
std::string expected_order(const KeyExpression& key) {
  std::vector<std::pair<std::string, std::int64_t>> rows;
  for (const Record& r : kRecords) {
    const auto field = [&](std::string_view name) -> std::string {
      if (name == "C001") return r.c001;
      if (name == "C002") return r.c002;
      if (name == "C112") return r.c112;
      if (name == "C312") return r.c312;
      // Stands for C313 and also for any other name, so a new field in kKeys needs its own line
      // above.
      return r.c313;
    };
    // The key comes first in the pair and the number second, so one sort also settles ties by
    // record number.
    rows.emplace_back(key.evaluate(field, r.recno), r.recno);
  }
  std::sort(rows.begin(), rows.end());  // std::string compares bytes as unsigned
  std::string out;
  // For strzero(c313), record 3 holds 17 and gives "3", a tab, then 30303030303030303137.
  for (const auto& [value, recno] : rows) out += std::to_string(recno) + "\t" + hex(value) + "\n";
  return out;
}

std::string table_sql(const velmo::testing::EngineContext& engine) {
  std::ostringstream sql;
  sql << "CREATE TABLE kt_dbf (velmo_recno BIGINT PRIMARY KEY, c001 " << engine.bytes_type(4)
      << ", c002 " << engine.bytes_type(3)
      << ", c112 DATE, c312 DECIMAL(9,3), c313 DECIMAL(5,0));\n";
  // Helper functions must exist before an index expression can call them, so they go in with the
  // table.
  for (const std::string& statement : engine.dialect().key_support_functions()) {
    sql << statement << ";\n";
  }
  for (const Record& r : kRecords) {
    // Going through hex avoids all quoting, which the backslash and quotes of record 8 would
    // otherwise need.
    const auto bytes = [&](const std::string& b) { return engine.bytes_literal(hex(b)); };
    // A DATE column cannot hold blanks. The SQL form must therefore turn NULL back into eight
    // blanks to match evaluate(); other dates are only regrouped, 20240229 to '2024-02-29'.
    const std::string date = r.c112 == "        "
                                 ? "NULL"
                                 : "'" + r.c112.substr(0, 4) + "-" + r.c112.substr(4, 2) + "-" +
                                       r.c112.substr(6, 2) + "'";
    sql << "INSERT INTO kt_dbf VALUES (" << r.recno << ", " << bytes(r.c001) << ", "
        << bytes(r.c002) << ", " << date << ", " << r.c312 << ", " << r.c313 << ");\n";
  }
  return sql.str();
}

class KeyExpressionOnServer : public ::testing::TestWithParam<Engine> {};

TEST_P(KeyExpressionOnServer, IndexedSqlGivesTheBytesAndOrderOfEvaluate) {
  velmo::testing::TestDatabase db(GetParam());
  VELMO_REQUIRE_DATABASE(db);
  const velmo::testing::EngineContext& engine = velmo::testing::engine_context(GetParam());
  const std::string created = db.sql(table_sql(engine));
  // These statements return no rows, so any output is a message from the server and the keys below
  // would mean nothing.
  ASSERT_EQ(created, "") << created;

  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    SCOPED_TRACE(kKeys[i]);
    const KeyExpression key = KeyExpression::parse(kKeys[i]);
    const std::string expr = key.to_sql(engine.dialect(), test_field);
    // Each key gets an index name of its own, from kt_key0 up, so the indexes can stand side by
    // side on one table until they are counted.
    const std::string statements = engine.index_and_list_key_sql(
        "kt_dbf", "kt_key" + std::to_string(i), expr, key.width(test_field));
    // Compares the whole listing at once, so a wrong byte, a wrong order or a missing record all
    // fail here, with the SQL expression shown.
    EXPECT_EQ(lower(db.sql(statements)), expected_order(key)) << expr;
  }
  // Matching lists alone would not prove that an index was made; the count does, one for each key.
  EXPECT_EQ(engine.count_indexes(db, "kt_dbf", "kt_key%"), static_cast<int>(kKeys.size()));
}

INSTANTIATE_TEST_SUITE_P(Engines, KeyExpressionOnServer,
                         ::testing::ValuesIn(velmo::testing::engines()),
                         [](const auto& p) { return velmo::testing::engine_name(p.param); });

}  // namespace
}  // namespace velmo::sqldriver
