// Composing and writing velmo.ini and its history file, and the values the format refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/scrambled_file.h"
#include "config/velmo_ini.h"
#include "config/velmo_ini_writer.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace velmo::config {
namespace {

using velmo::testing::TestRun;

// Checks how a set of values becomes the text of velmo.ini and a record in tmp/velmo001.ini, and
// how both are read back. The tests start from one example set, change a few fields and compare
// the result with expected strings spelled out by hand. The composing functions give plain text,
// while the writing functions store it scrambled with a closing 0x1A byte. Values that would break
// the fixed widths or the "__" separators must raise an error that names the field. The history
// file is written only if the tmp folder already exists.
VelmoIniValues worked_example() {
  VelmoIniValues v;
  v.local_folder = "\\VELMO";
  v.role = "E";
  v.server_address = "192.168.0.10";
  v.drive_letter = "F";
  v.share = "SISTEMA";
  v.server_folder = "\\VELMO";
  v.keep_mapping = "S";
  v.update_mode = "A";
  v.update_console = "S";
  v.type = "P";
  v.user = "postgres";
  v.password = "";
  v.database = "velmo";
  v.host = "192.168.0.10";
  return v;
}

// The fixed part is the 7-character mark, type (1), user (20), password (20), database (20) and
// host (120), so the first item starts at offset 7 + 1 + 60 + 120 = 188. The items after it have
// no fixed width and each ends with "__". The server folder gains a closing backslash here, while
// the local folder is stored as given.
const std::string kExpectedText =
    std::string("-VELMO=") + "P" + "postgres" + std::string(12, ' ') + std::string(20, ' ') +
    "velmo" + std::string(15, ' ') + "192.168.0.10" + std::string(108, ' ') + "\\VELMO" + "__" +
    "E" + "__" + "192.168.0.10" + "__" + "F" + "__" + "SISTEMA" + "__" + "\\VELMO\\" + "__" + "S" +
    "__" + "A" + "__" + "S" + "__" + "NovoCampo " + "__";

// A record both starts and ends with "__", and between its two marks each item is a name followed
// by its value. The type, user, password, database and host have no place in it.
const std::string kExpectedRecord =
    std::string("__") + "<<-Item->>__" + "cria_velmo_ini__" + "wDiretorio__\\VELMO__" +
    "w_servidor_ou_estacao__E__" + "w_ip_servidor__192.168.0.10__" + "wLetraMapeamento__F__" +
    "wCompartilhamento__SISTEMA__" + "wDir_Servidor__\\VELMO\\__" + "wManterMapeamento__S__" +
    "wAtualManuAuto__A__" + "atual_rorazevi__S__" + "NovoCampo__ __" + "<<-Fim_Item->>__";

class VelmoIniWrite : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so dir has to come before in, which takes
  // its path. They are destroyed in reverse, so in goes before the folder itself.
  velmo::testing::TempDir dir;
  velmo::testing::InFolder in{dir.path()};
  TestRun t;
};

TEST_F(VelmoIniWrite, WorkedExampleByteForByte) {
  ASSERT_EQ(kExpectedText.size(), 255u);
  EXPECT_EQ(compose_velmo_ini_text(worked_example()), kExpectedText);

  ASSERT_TRUE(write_velmo_ini(t.run, worked_example()));
  const std::string file = velmo::testing::read_file("velmo.ini");
  // The 255 characters of text plus the closing 0x1A byte, which is added after scrambling and is
  // not scrambled itself.
  ASSERT_EQ(file.size(), 256u);
  EXPECT_EQ(file, t.scramble(kExpectedText) + '\x1A');
  EXPECT_EQ(file.find("postgres"), std::string::npos);
}

TEST_F(VelmoIniWrite, ValuesAreTrimmedAndPadded) {
  VelmoIniValues v = worked_example();
  // An empty type still takes up its one column as a blank, otherwise the later fixed-width values
  // would shift left by one.
  v.type = "";
  v.user = "  root ";
  v.password = " s3nha ";
  v.host = " localhost ";
  v.local_folder = " \\VELMO ";
  v.server_address = " 10.0.0.1 ";
  v.share = "  SIS TEMA  ";
  v.server_folder = "";
  const std::string text = compose_velmo_ini_text(v);
  // Blanks around a value are dropped before padding: "  root " becomes "root" and 16 blanks. The
  // 68 characters cover everything up to the host.
  EXPECT_EQ(text.substr(0, 68), "-VELMO= root" + std::string(16, ' ') + "s3nha" +
                                    std::string(15, ' ') + "velmo" + std::string(15, ' '));
  EXPECT_EQ(text.substr(68, 120), "localhost" + std::string(111, ' '));
  // Only the outer blanks go, so "SIS TEMA" keeps the one inside. An empty server folder is stored
  // as a single backslash.
  EXPECT_EQ(text.substr(188), "\\VELMO__E__10.0.0.1__F__SIS TEMA__\\__S__A__S__NovoCampo __");
  // The closing backslash is added only when it is not there yet, so a folder that already has one
  // does not get a second.
  EXPECT_EQ(stored_server_folder("  \\A\\B\\ "), "\\A\\B\\");
  EXPECT_EQ(stored_server_folder("\\A\\B"), "\\A\\B\\");
  EXPECT_EQ(stored_server_folder("   "), "\\");
}

TEST_F(VelmoIniWrite, WidestValuesReadBackWhole) {
  VelmoIniValues v = worked_example();
  v.user = "u2345678901234567890";
  v.password = "p2345678901234567890";
  v.database = "d2345678901234567890";
  // Exactly 120 characters, with a different last one, so that a host cut short by a single
  // character would show.
  v.host = std::string(119, 'h') + "z";
  v.role = " E";
  ASSERT_TRUE(write_velmo_ini(t.run, v));
  std::string type, user, password, database, host;
  ASSERT_TRUE(LER_ARQUIVO_INI(t.run, type, user, password, database, host));
  EXPECT_EQ(type, "P");
  EXPECT_EQ(user, v.user);
  EXPECT_EQ(password, v.password);
  EXPECT_EQ(database, v.database);
  EXPECT_EQ(host, v.host);

  std::string items[9];
  LER_DADOS_VELMO_INI(t.run, items[0], items[1], items[2], items[3], items[4], items[5], items[6],
                      items[7], items[8]);
  // The file holds the local folder without a closing backslash, so the one seen here is added on
  // reading.
  EXPECT_EQ(items[0], "\\VELMO\\");
  EXPECT_EQ(items[1], "E");
  EXPECT_EQ(items[5], "\\VELMO\\");
  EXPECT_EQ(t.run.settings.V_DIRETORIO_SERVIDOR, "\\VELMO\\");
}

TEST_F(VelmoIniWrite, ReplacesAnExistingFile) {
  // The old content is longer than the new file, so writing over its start without cutting the
  // rest would leave 1000 bytes instead of 256.
  velmo::testing::write_file("velmo.ini", std::string(1000, 'x'));
  ASSERT_TRUE(write_velmo_ini(t.run, worked_example()));
  EXPECT_EQ(velmo::testing::read_file("velmo.ini").size(), 256u);
  EXPECT_EQ(read_velmo_ini_text(t.run), kExpectedText);
  EXPECT_FALSE(std::filesystem::exists("velmo.ini.partial"));
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    // Searching for ".part" also matches names ending in ".partial", and finds a leftover whatever
    // the rest of its name is.
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos)
        << "temporary file left: " << entry.path();
  }
}

TEST_F(VelmoIniWrite, RefusesWhatTheFormatCannotHold) {
  struct Case {
    void (*change)(VelmoIniValues&);
    VelmoIniField field;
    // Null where only the field is checked and the wording is not.
    const char* message;
  };
  // The too-long values are one character over the limit: 2 for the type, 21 for user, password
  // and database, 121 for the host. A closing "_" is refused because "SISTEMA_" followed by "__"
  // gives three underscores, and a search from the left would split after "SISTEMA" and leave "_"
  // at the front of the next item.
  const Case cases[] = {
      {[](VelmoIniValues& v) { v.type = "PM"; }, VelmoIniField::Type,
       "Tipo do B.D.: no maximo 1 caractere"},
      {[](VelmoIniValues& v) { v.user = "u23456789012345678901"; }, VelmoIniField::User,
       "Usuario do B.D.: no maximo 20 caracteres"},
      {[](VelmoIniValues& v) { v.password = "p23456789012345678901"; }, VelmoIniField::Password,
       "Senha do Usuario do B.D.: no maximo 20 caracteres"},
      {[](VelmoIniValues& v) { v.database = "d23456789012345678901"; }, VelmoIniField::Database,
       "Banco de Dados: no maximo 20 caracteres"},
      {[](VelmoIniValues& v) { v.host = std::string(121, 'h'); }, VelmoIniField::Host,
       "LocalHost ou IP do Servidor: no maximo 120 caracteres"},
      {[](VelmoIniValues& v) { v.share = "SIS__TEMA"; }, VelmoIniField::Share,
       "Nome do Compartilhamento: nao pode ter \"__\" nem terminar com \"_\""},
      {[](VelmoIniValues& v) { v.share = "SISTEMA_"; }, VelmoIniField::Share, nullptr},
      {[](VelmoIniValues& v) { v.role = "_"; }, VelmoIniField::Role, nullptr},
      {[](VelmoIniValues& v) { v.local_folder = "\\VELMO_"; }, VelmoIniField::LocalFolder, nullptr},
      {[](VelmoIniValues& v) { v.server_address = "a__b"; }, VelmoIniField::ServerAddress, nullptr},
      {[](VelmoIniValues& v) { v.drive_letter = "_"; }, VelmoIniField::DriveLetter, nullptr},
      {[](VelmoIniValues& v) { v.server_folder = "\\A__"; }, VelmoIniField::ServerFolder, nullptr},
      {[](VelmoIniValues& v) { v.keep_mapping = "S_"; }, VelmoIniField::KeepMapping, nullptr},
      {[](VelmoIniValues& v) { v.update_mode = "__"; }, VelmoIniField::UpdateMode, nullptr},
      {[](VelmoIniValues& v) { v.update_console = "_"; }, VelmoIniField::UpdateConsole, nullptr},
  };
  // With the folder in place, a missing history file can only come from the refusal.
  std::filesystem::create_directory("tmp");
  for (const Case& c : cases) {
    VelmoIniValues v = worked_example();
    c.change(v);
    // Both writers must refuse the same values. This includes the database ones, although the
    // history record does not contain them.
    for (auto write : {&write_velmo_ini, &append_history_record}) {
      try {
        write(t.run, v);
        ADD_FAILURE() << "accepted a value for field " << static_cast<int>(c.field);
      } catch (const VelmoIniValueError& error) {
        EXPECT_EQ(error.field(), c.field);
        if (c.message) {
          EXPECT_STREQ(error.what(), c.message);
        }
      }
    }
    EXPECT_FALSE(std::filesystem::exists("velmo.ini"));
    EXPECT_FALSE(std::filesystem::exists("tmp/velmo001.ini"));
  }
  // A leading underscore is no separator: it is accepted and read back.
  VelmoIniValues v = worked_example();
  v.share = "_SIS_TEMA";
  ASSERT_TRUE(write_velmo_ini(t.run, v));
  std::string items[9];
  LER_DADOS_VELMO_INI(t.run, items[0], items[1], items[2], items[3], items[4], items[5], items[6],
                      items[7], items[8]);
  EXPECT_EQ(items[4], "_SIS_TEMA");
  // The last item still being right shows that the underscores in the share did not shift the
  // items after it.
  EXPECT_EQ(items[8], "S");
}

TEST_F(VelmoIniWrite, HistoryRecordsAreAppendedWithoutTheDatabaseValues) {
  EXPECT_EQ(compose_history_record(worked_example()), kExpectedRecord);

  // Without the tmp folder the call returns false, neither throwing nor creating the folder.
  EXPECT_FALSE(append_history_record(t.run, worked_example()));
  EXPECT_FALSE(std::filesystem::exists("tmp"));

  std::filesystem::create_directory("tmp");
  VelmoIniValues second = worked_example();
  second.role = "S";
  second.password = "s3cr3t-pass";
  ASSERT_TRUE(append_history_record(t.run, worked_example()));
  ASSERT_TRUE(append_history_record(t.run, second));

  const std::string plain = read_scrambled_file(t.run, "tmp/velmo001.ini");
  EXPECT_EQ(plain, kExpectedRecord + compose_history_record(second));
  // The closing "__" of one record meets the opening "__" of the next, hence four underscores.
  EXPECT_NE(plain.find("<<-Fim_Item->>____<<-Item->>"), std::string::npos);
  EXPECT_EQ(plain.find("s3cr3t-pass"), std::string::npos);
  EXPECT_EQ(plain.find("postgres"), std::string::npos);
  const std::string raw = velmo::testing::read_file("tmp/velmo001.ini");
  // After two appends there is still a single 0x1A, at the very end, so the second record has to
  // replace the first one's end byte and not follow it.
  EXPECT_EQ(raw.size(), plain.size() + 1);
  EXPECT_EQ(raw.back(), '\x1A');
}

TEST_F(VelmoIniWrite, HistoryKeepsEveryByteWhenTheScrambledTextEndsInABlank) {
  std::filesystem::create_directory("tmp");
  ASSERT_TRUE(append_history_record(t.run, worked_example()));
  // Find a share whose record makes the scrambled history end in a blank: reading through the
  // trimming of fixed-width fields would lose that byte.
  std::string expected = kExpectedRecord;
  VelmoIniValues second = worked_example();
  bool found = false;
  // Each length changes the record, so the loop tries shares of 1 to 399 characters until the last
  // scrambled byte is a blank. The assertion after it fails the test if none does, since the rest
  // would then prove nothing.
  for (int length = 1; length < 400 && !found; ++length) {
    second.share = std::string(static_cast<std::size_t>(length), 'S');
    const std::string whole = expected + compose_history_record(second);
    found = t.scramble(whole).back() == ' ';
  }
  ASSERT_TRUE(found);
  ASSERT_TRUE(append_history_record(t.run, second));
  expected += compose_history_record(second);
  // This append extends the history that ends in a blank. If that blank were lost, the text in
  // front of the third record would no longer match.
  ASSERT_TRUE(append_history_record(t.run, worked_example()));
  expected += kExpectedRecord;
  EXPECT_EQ(read_scrambled_file(t.run, "tmp/velmo001.ini"), expected);
}

}  // namespace
}  // namespace velmo::config
