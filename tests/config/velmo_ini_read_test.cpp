// Reading velmo.ini: the envelope, the database block and the item list.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "config/scrambled_file.h"
#include "config/velmo_ini.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace velmo::config {
namespace {

using velmo::testing::TestRun;

// Marker and type letter take 8 characters, then user 20, password 20, database 20 and host 120,
// each padded with blanks, so the block is 188 long and the item list starts at offset 188. The
// password is all blanks here.
const std::string kBlock = std::string("-VELMO=P") + "postgres" + std::string(12, ' ') +
                           std::string(20, ' ') + "velmo" + std::string(15, ' ') + "192.168.0.10" +
                           std::string(108, ' ');
// Each item is ended by "__", the last one included. The first folder has no closing backslash and
// the sixth has one, so both forms are covered.
const std::string kItems = "\\VELMO__E__192.168.0.10__F__SISTEMA__\\VELMO\\__S__A__S__NovoCampo __";

// Members are built in order: the scratch folder exists before it becomes the current one, and
// both precede the run. Destruction goes the other way, so `in` ends before `dir`. The tests rely
// on this when they name velmo.ini without a path.
class VelmoIniRead : public ::testing::Test {
 protected:
  velmo::testing::TempDir dir;
  velmo::testing::InFolder in{dir.path()};
  TestRun t;

  // The end-of-file byte is added after scrambling, so it stands in the file as it is.
  void store(const std::string& plain) {
    velmo::testing::write_file("velmo.ini", t.scramble(plain) + '\x1A');
  }
};

struct Items {
  std::string v[9];
};

Items read_items(TestRun& t) {
  Items items;
  // The marker text "old" would show up in a comparison if the reader left an output untouched
  // instead of giving it its default.
  for (auto& item : items.v) item = "old";
  LER_DADOS_VELMO_INI(t.run, items.v[0], items.v[1], items.v[2], items.v[3], items.v[4], items.v[5],
                      items.v[6], items.v[7], items.v[8]);
  return items;
}

TEST_F(VelmoIniRead, EnvelopeDropsOnlyOneTrailingEndOfFileByte) {
  const std::string plain = kBlock + kItems;
  velmo::testing::write_file("velmo.ini", t.scramble(plain));
  EXPECT_EQ(read_velmo_ini_text(t.run), plain);

  // Of two closing bytes only the last is dropped; the other is unscrambled as text, hence one
  // character more than `plain`.
  velmo::testing::write_file("velmo.ini", t.scramble(plain) + "\x1A\x1A");
  const std::string read = read_velmo_ini_text(t.run);
  EXPECT_EQ(read.size(), plain.size() + 1);
  EXPECT_EQ(read.substr(0, plain.size()), plain);

  std::remove("velmo.ini");
  EXPECT_EQ(read_velmo_ini_text(t.run), "");
}

TEST_F(VelmoIniRead, ScrambledBlanksAndLineEndsAtTheEdgesAreKept) {
  // Scrambling zero bytes yields the XOR stream itself. XORing a wanted raw byte with the stream
  // byte at its position gives the plain character that scrambles to it, here a line feed at the
  // start and a blank at the end.
  const std::string stream = t.scramble(std::string(300, '\0'));
  std::string plain = "history text whose scrambled form starts and ends awkwardly__";
  plain.front() = static_cast<char>('\n' ^ stream.front());
  plain.back() = static_cast<char>(' ' ^ stream[plain.size() - 1]);
  ASSERT_TRUE(write_scrambled_file(t.run, "h.ini", plain));
  const std::string raw = velmo::testing::read_file("h.ini");
  ASSERT_EQ(raw.front(), '\n');
  // The last raw byte is the one added behind the text, so the final scrambled character is second
  // to last.
  ASSERT_EQ(raw[raw.size() - 2], ' ');
  EXPECT_EQ(read_scrambled_file(t.run, "h.ini"), plain);
}

TEST_F(VelmoIniRead, DatabaseBlockOfTheWorkedExample) {
  store(kBlock + kItems);
  std::string type, user, password, database, host;
  ASSERT_TRUE(LER_ARQUIVO_INI(t.run, type, user, password, database, host));
  EXPECT_EQ(type, "P");
  EXPECT_EQ(user, "postgres");
  EXPECT_EQ(password, "");
  EXPECT_EQ(database, "velmo");
  EXPECT_EQ(host, "192.168.0.10");
}

TEST_F(VelmoIniRead, DatabaseBlockCases) {
  struct Case {
    std::string plain;  // stored as velmo.ini; "<none>" for no file
    bool found;
    std::string type, user, password, database, host;
  };
  // Both values fill their fields exactly and end in a distinct character, so a field read one
  // short or one long would fail.
  const std::string user20 = "u2345678901234567890";
  const std::string host120 = std::string(119, 'h') + "z";
  // Without a complete "-VELMO=" the outputs are "M" and blanks at full field width, untrimmed.
  // Once it is found, at whatever offset, short text gives short or empty fields. In the "xx" case
  // "  root  " plus 12 blanks makes the 20 of the user, so "pw" lands in the password. Outer
  // blanks go and inner ones stay, but a blank type is kept, and "tail" lies past the host's 120.
  const Case cases[] = {
      {"<none>", false, "M", std::string(20, ' '), std::string(20, ' '), std::string(20, ' '),
       std::string(120, ' ')},
      {"", false, "M", std::string(20, ' '), std::string(20, ' '), std::string(20, ' '),
       std::string(120, ' ')},
      {"-VELMO", false, "M", std::string(20, ' '), std::string(20, ' '), std::string(20, ' '),
       std::string(120, ' ')},
      {"-VELMO=", true, "", "", "", "", ""},
      {"-VELMO=Pab", true, "P", "ab", "", "", ""},
      {"xx-VELMO=M  root  " + std::string(12, ' ') + "pw", true, "M", "root", "pw", "", ""},
      {"-VELMO= " + user20 + " secret pass        " + "db" + std::string(18, ' ') + host120 +
           "tail",
       true, " ", user20, "secret pass", "db", host120},
  };
  for (const Case& c : cases) {
    std::remove("velmo.ini");
    if (c.plain != "<none>") store(c.plain);
    // The "?" values prove that each output is written even when the block is not found.
    std::string type = "?", user = "?", password = "?", database = "?", host = "?";
    EXPECT_EQ(LER_ARQUIVO_INI(t.run, type, user, password, database, host), c.found) << c.plain;
    EXPECT_EQ(type, c.type) << c.plain;
    EXPECT_EQ(user, c.user) << c.plain;
    EXPECT_EQ(password, c.password) << c.plain;
    EXPECT_EQ(database, c.database) << c.plain;
    EXPECT_EQ(host, c.host) << c.plain;
  }
}

TEST_F(VelmoIniRead, ItemsOfTheWorkedExampleAndRunSettings) {
  store(kBlock + kItems);
  const Items items = read_items(t);
  const char* expected[9] = {"\\VELMO\\", "E", "192.168.0.10", "F", "SISTEMA", "\\VELMO\\", "S",
                             "A",         "S"};
  // Item 1 gains its closing backslash, while item 6 comes back just as stored.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(items.v[i], expected[i]) << "item " << i + 1;
  const RunSettings& s = t.run.settings;
  EXPECT_EQ(s.V_DIRETORIO_LOCAL, "\\VELMO\\");
  EXPECT_EQ(s.V_ESTACAO_OU_SERVIDOR, "E");
  EXPECT_EQ(s.V_IP_DO_SERVIDOR, "192.168.0.10");
  EXPECT_EQ(s.V_LETRA_MAPEAMENTO_DO_SERVIDOR, "F");
  EXPECT_EQ(s.V_NOME_DO_COMPARTILHAMENTO, "SISTEMA");
  EXPECT_EQ(s.V_DIRETORIO_SERVIDOR, "\\VELMO\\");
  EXPECT_EQ(s.V_ATUAL_ESTACAO_AUTOMATICO_OU_MANUAL, "A");
}

TEST_F(VelmoIniRead, ItemListCases) {
  struct Case {
    std::string plain;  // "<none>" for no file
    std::array<std::string, 9> items;
  };
  // Items the list does not reach are empty, except the eighth and ninth, which fall back to "A"
  // and "S".
  const std::array<std::string, 9> defaults = {"", "", "", "", "", "", "", "A", "S"};
  // Items are found by position: 16 other characters in place of the marker change nothing, while
  // a text cut at 100 gives the defaults. An item counts only once its "__" is there, so "\VELMO"
  // alone is ignored. The split takes the first "__" from the left: "\X___E__" gives "\X" and
  // "_E". Only item 1 gets a backslash added ("d" stays "d"), " S " is trimmed but a blank drive
  // letter stays, and text past the ninth item is dropped. An inserted item shifts the rest by
  // one.
  const Case cases[] = {
      {"<none>", defaults},
      {"", defaults},
      {kBlock, defaults},
      {kBlock.substr(0, 100) + "\\A__", defaults},
      {"no marker at all" + kBlock.substr(16) + "\\X__S__",
       {"\\X\\", "S", "", "", "", "", "", "A", "S"}},
      {kBlock + "\\A__E__", {"\\A\\", "E", "", "", "", "", "", "A", "S"}},
      {kBlock + "__", {"\\", "", "", "", "", "", "", "A", "S"}},
      {kBlock + "\\__", {"\\", "", "", "", "", "", "", "A", "S"}},
      {kBlock + "\\VELMO", defaults},
      {kBlock + "\\A__E__1.2.3.4__ __SH ARE__\\B\\__N__M__NovoCampo __",
       {"\\A\\", "E", "1.2.3.4", " ", "SH ARE", "\\B\\", "N", "M", "NovoCampo "}},
      {kBlock + "\\X___E__", {"\\X\\", "_E", "", "", "", "", "", "A", "S"}},
      {kBlock + "\\A__ S __h__F__s__d__N__M__N__NovoCampo __rest__more__",
       {"\\A\\", "S", "h", "F", "s", "d", "N", "M", "N"}},
      {kBlock + "\\A__E__h__F__s__d__N__M__N__NovoCampo __extra",
       {"\\A\\", "E", "h", "F", "s", "d", "N", "M", "N"}},
      {kBlock + "\\A__E__new__h__F__s__d__N__M__N__NovoCampo __",
       {"\\A\\", "E", "new", "h", "F", "s", "d", "N", "M"}},
  };
  for (const Case& c : cases) {
    std::remove("velmo.ini");
    if (c.plain != "<none>") store(c.plain);
    const Items items = read_items(t);
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(items.v[i], c.items[i]) << "item " << i + 1 << " of " << c.plain.substr(188);
    }
  }
}

// The drive letter and server folder reach the run settings only for role "E"; address and share
// do so for every role here. Blanks around the role are trimmed, but a tab is not, and lower case
// does not match.
TEST_F(VelmoIniRead, StationValuesOnlyForRoleExactlyE) {
  struct Case {
    const char* role;
    const char* read_role;
    bool station;
  };
  // All cases share one run, so "e" after " E " also proves that the station values of the earlier
  // read are cleared.
  const Case cases[] = {{"E", "E", true},     {" E ", "E", true}, {"e", "e", false},
                        {"S", "S", false},    {"", "", false},    {"EE", "EE", false},
                        {"E\t", "E\t", false}};
  for (const Case& c : cases) {
    store(kBlock + "\\V__" + c.role + "__h__F__s__\\d\\__S__A__S__NovoCampo __");
    read_items(t);
    const RunSettings& s = t.run.settings;
    EXPECT_EQ(s.V_ESTACAO_OU_SERVIDOR, c.read_role) << '"' << c.role << '"';
    EXPECT_EQ(s.V_DIRETORIO_SERVIDOR, c.station ? "\\d\\" : "") << '"' << c.role << '"';
    EXPECT_EQ(s.V_LETRA_MAPEAMENTO_DO_SERVIDOR, c.station ? "F" : "") << '"' << c.role << '"';
    EXPECT_EQ(s.V_IP_DO_SERVIDOR, "h");
    EXPECT_EQ(s.V_NOME_DO_COMPARTILHAMENTO, "s");
  }
}

TEST_F(VelmoIniRead, MissingFileGivesEmptyRunSettings) {
  read_items(t);
  const RunSettings& s = t.run.settings;
  for (const auto* setting : {&s.V_DIRETORIO_LOCAL, &s.V_ESTACAO_OU_SERVIDOR, &s.V_IP_DO_SERVIDOR,
                              &s.V_LETRA_MAPEAMENTO_DO_SERVIDOR, &s.V_NOME_DO_COMPARTILHAMENTO,
                              &s.V_DIRETORIO_SERVIDOR}) {
    // The settings are optional: a read without a file must leave them set to an empty string,
    // which is not equal to unset.
    EXPECT_EQ(*setting, std::optional<std::string>(""));
  }
  EXPECT_EQ(s.V_ATUAL_ESTACAO_AUTOMATICO_OU_MANUAL, "A");
}

}  // namespace
}  // namespace velmo::config
