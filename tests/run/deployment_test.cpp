// Reading velmoatualiza.conf: the example file, the form of each setting, and the messages
// that name the file and the setting.
#include "run/deployment.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <utility>

#include "platform/drive.h"
#include "support/minisign_tool.h"
#include "support/test_support.h"

namespace velmo::run {
namespace {

const std::string kValid =
    "# comment\n"
    "\n"
    "data_key=ABCDEFGHIJKLMNO\n"
    "package_password_prefix=Pacote#2018 xyz!\n"
    "program_file_key_suffix=Suf=ix 8\n"
    "generator=0x1F2e\n"
    "update_access_argument=Atu8Velm\n"
    "default_database_password=velmo123\n"
    "drive_root=/mnt/velmo\n"
    "drive_map_command=/usr/local/bin/velmo-map-drive\n";

// kValid with the line of `name` replaced by `line` (removed when `line` is empty).
std::string with_line(const std::string& name, const std::string& line) {
  // `name` must be a setting present in kValid. If it were not, find would return npos, the + 1
  // would wrap to 0, and the first line would be replaced without any warning.
  std::string text = kValid;
  // The search includes the newline before the name, so a name can match only at the start of a
  // line. This works for data_key too because a comment and a blank line come before it. The + 1
  // steps past that newline.
  std::size_t start = text.find("\n" + name + "=") + 1;
  std::size_t end = text.find('\n', start) + 1;
  // The replaced range includes the line's own newline, so an empty `line` leaves no blank line
  // behind and the later lines move up by one. A `line` may itself contain "\n", which is how the
  // duplicate case puts two drive_root lines at 9 and 10.
  text.replace(start, end - start, line.empty() ? "" : line + "\n");
  return text;
}

// Ties the parser to the configuration kept in the source tree: a change to either side that the
// other does not follow fails here. VELMO_SOURCE_DIR is a string literal joined to the path at
// compile time.
TEST(DeploymentSettings, ExampleFileOfTheProjectPasses) {
  const DeploymentSettings s =
      load_deployment_settings(VELMO_SOURCE_DIR "/deploy/velmoatualiza.conf");
  EXPECT_EQ(s.data_key, "VelmoChaveDados");
  EXPECT_EQ(s.package_password_prefix, "VelmoPacote#2018");
  EXPECT_EQ(s.program_file_key_suffix, "ArqProg8");
  EXPECT_EQ(s.generator, 0xA5C3);
  EXPECT_EQ(s.update_access_argument, "Atu8Velm");
  EXPECT_EQ(s.default_database_password, "velmo123");
  EXPECT_EQ(s.drive_root, "/mnt/velmo");
  EXPECT_EQ(s.drive_map_command, "/usr/local/bin/velmo-map-drive");
  // Shown there commented out: the example deployment applies unsigned packages.
  EXPECT_FALSE(s.package_public_key);
  // The leading "\n#" demands that the setting stand at the start of a line and be commented out,
  // so an administrator finds it there ready to enable.
  EXPECT_NE(testing::read_file(VELMO_SOURCE_DIR "/deploy/velmoatualiza.conf")
                .find("\n#package_public_key="),
            std::string::npos);
  // TLS too: the example connects as deployments always have.
  EXPECT_EQ(s.database_tls, sqldriver::TlsSettings{});
  for (const char* line : {"\n#database_tls=verify\n", "\n#database_ca_file=ca.pem\n"}) {
    EXPECT_NE(testing::read_file(VELMO_SOURCE_DIR "/deploy/velmoatualiza.conf").find(line),
              std::string::npos)
        << line;
  }
}

// Values keep everything after the first '='. A '#' does not start a comment inside a value, a
// second '=' does not split it again, and inner spaces stay. These strings serve as key material,
// so a changed character would give a different key.
TEST(DeploymentSettings, ValuesAreTakenUntouched) {
  const DeploymentSettings s = parse_deployment_settings(kValid, "x.conf");
  EXPECT_EQ(s.package_password_prefix, "Pacote#2018 xyz!");
  EXPECT_EQ(s.program_file_key_suffix, "Suf=ix 8");
  EXPECT_EQ(s.generator, 0x1F2E);

  std::string crlf;
  // Turns each line ending into "\r\n". The value is a space, 13 letters and a space, which makes
  // exactly 15 characters: trimming either space would leave 14, and keeping the '\r' would give
  // 16, so both mistakes would fail the length rule.
  for (char c : with_line("data_key", "data_key= BCDEFGHIJKLMN ")) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(parse_deployment_settings(crlf, "x.conf").data_key, " BCDEFGHIJKLMN ");
  // An empty password is a valid value, as opposed to a missing line, which
  // ErrorsNameTheFileAndTheSetting expects to be refused with "falta default_database_password".
  EXPECT_EQ(parse_deployment_settings(
                with_line("default_database_password", "default_database_password="), "x.conf")
                .default_database_password,
            "");
}

// Notepad and PowerShell 5 save "UTF-8" with a byte-order mark in front of the first line; the
// mark is not part of a name, and anywhere else it still is.
TEST(DeploymentSettings, ByteOrderMarkOfAUtf8FileIsPassedOver) {
  const std::string mark = "\xEF\xBB\xBF";
  EXPECT_EQ(parse_deployment_settings(mark + kValid, "x.conf").data_key, "ABCDEFGHIJKLMNO");
  // Drops the comment and the blank line so that the mark touches a setting name. With the mark in
  // front of a comment, as in the check above, a parser that kept it could still read data_key
  // correctly from its own line.
  const std::string first_line_a_setting = mark + kValid.substr(kValid.find("data_key"));
  EXPECT_EQ(parse_deployment_settings(first_line_a_setting, "x.conf").data_key, "ABCDEFGHIJKLMNO");
  try {
    parse_deployment_settings(kValid + mark + "drive_root=/mnt\n", "x.conf");
    ADD_FAILURE() << "a mark inside the file was taken";
  } catch (const DeploymentError& error) {
    // The mark appears unescaped in the message because it is valid UTF-8 and not a control
    // character.
    EXPECT_EQ(std::string(error.what()),
              "x.conf: linha 11: ajuste desconhecido \"" + mark + "drive_root\"");
  }
}

TEST(DeploymentSettings, GeneratorForms) {
  // Covers both ends of the 16-bit range and both spellings of the hex prefix. "00042" must give
  // 42: leading zeros do not switch to octal, where the same digits would give 34.
  const std::pair<const char*, int> cases[] = {
      {"0", 0}, {"65535", 65535}, {"0xFFFF", 65535}, {"0Xa5c3", 0xA5C3}, {"00042", 42}};
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(parse_deployment_settings(with_line("generator", std::string("generator=") + text),
                                        "x.conf")
                  .generator,
              value)
        << text;
  }
}

// One bad edit of kValid. `name` picks the line to edit through with_line, and `message` is the
// beginning of the expected error, not necessarily all of it.
struct BadCase {
  std::string name;
  std::string line;  // replaces the setting's line; empty removes it
  std::string message;
};

TEST(DeploymentSettings, ErrorsNameTheFileAndTheSetting) {
  // Some entries that are easy to misread: "\r\r" leaves one '\r' after the line ending is
  // removed, so 15 letters count as 16. The tab case and the quote case have the right length and
  // fail on the character instead. A space is refused in update_access_argument although the
  // package prefix allows it. drive_root given empty has a different message from a setting that
  // is absent.
  const BadCase cases[] = {
      {"data_key", "data_key=ABCDEFGHIJKL",
       "velmoatualiza.conf: data_key deve ter 15 caracteres, tem 12"},
      {"data_key", "", "velmoatualiza.conf: falta data_key"},
      {"data_key", "data_key=ABCDEFGHIJKLMNO\r\r",
       "velmoatualiza.conf: data_key deve ter 15 caracteres, tem 16"},
      {"package_password_prefix", "package_password_prefix=Pacote#2018\txyz!",
       "velmoatualiza.conf: package_password_prefix deve ter 16 caracteres imprimiveis"},
      {"package_password_prefix", "package_password_prefix=short",
       "velmoatualiza.conf: package_password_prefix deve ter 16 caracteres, tem 5"},
      {"program_file_key_suffix", "program_file_key_suffix=1234567",
       "velmoatualiza.conf: program_file_key_suffix deve ter 8 caracteres, tem 7"},
      {"generator", "", "velmoatualiza.conf: falta generator"},
      {"update_access_argument", "update_access_argument=Atu8\"elm",
       "velmoatualiza.conf: update_access_argument deve ter 8 caracteres imprimiveis"},
      {"update_access_argument", "update_access_argument=Atu Velm",
       "velmoatualiza.conf: update_access_argument deve ter 8 caracteres imprimiveis"},
      {"update_access_argument", "update_access_argument=Atu8Vel",
       "velmoatualiza.conf: update_access_argument deve ter 8 caracteres, tem 7"},
      {"default_database_password", "default_database_password=123456789012345678901",
       "velmoatualiza.conf: default_database_password deve ter no maximo 20 caracteres, tem 21"},
      {"default_database_password", "", "velmoatualiza.conf: falta default_database_password"},
      {"drive_root", "drive_root=", "velmoatualiza.conf: drive_root nao pode ficar vazio"},
      {"drive_map_command", "", "velmoatualiza.conf: falta drive_map_command"},
      {"drive_root", "drive_rot=/mnt",
       "velmoatualiza.conf: linha 9: ajuste desconhecido \"drive_rot\""},
      {"drive_root", "drive_root /mnt", "velmoatualiza.conf: linha 9 nao tem a forma nome=valor"},
      {"drive_root", "drive_root=/a\ndrive_root=/b",
       "velmoatualiza.conf: drive_root aparece duas vezes, nas linhas 9 e 10"},
  };
  for (const BadCase& c : cases) {
    try {
      parse_deployment_settings(with_line(c.name, c.line), "velmoatualiza.conf");
      // ADD_FAILURE records the failure and goes on, so one wrongly accepted entry does not hide
      // the results of the entries after it.
      ADD_FAILURE() << "accepted: " << c.line;
    } catch (const DeploymentError& error) {
      EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message) << c.line;
    }
  }
}

// An administrator mends the file in one go: every fault is named at once, one line each (the
// file's lines first, then the settings), each naming the file.
TEST(DeploymentSettings, EveryFaultIsNamedAtOnce) {
  const std::string text =
      "data_key=short\n"
      "package_password_prefix=Pacote#2018 xyz!\n"
      "program_file_key_suffix=Suf=ix 8\n"
      "colour=blue\n"
      "update_access_argument=Atu8Velm\n"
      "default_database_password=velmo123\n"
      "drive_root=/mnt/velmo\n"
      "drive_map_command=/usr/local/bin/velmo-map-drive\n"
      "database_tls=always\n"
      "generator\n";
  try {
    parse_deployment_settings(text, "x.conf");
    ADD_FAILURE() << "accepted";
  } catch (const DeploymentError& e) {
    // Compares the whole text, which fixes the order as well as the content. The line "generator"
    // without '=' is reported twice: once for its form and once as a missing setting, since a
    // malformed line sets nothing.
    EXPECT_EQ(std::string(e.what()),
              "x.conf: linha 4: ajuste desconhecido \"colour\"\n"
              "x.conf: linha 10 nao tem a forma nome=valor\n"
              "x.conf: data_key deve ter 15 caracteres, tem 5\n"
              "x.conf: falta generator\n"
              "x.conf: database_tls deve ser prefer, require ou verify");
  }
}

TEST(DeploymentSettings, BadGeneratorValues) {
  // 65536 and 0x10000 are one past the 16-bit limit, "0x" has no digits, and "12a" and "0x1G"
  // begin like numbers but must be read to the end. " 12" shows that blanks are not skipped here.
  // An empty value gets the number message, not "falta generator".
  for (const char* text : {"65536", "0x10000", "0x", "-1", "12a", "0x1G", " 12", "", "1e3"}) {
    try {
      parse_deployment_settings(with_line("generator", std::string("generator=") + text),
                                "velmoatualiza.conf");
      ADD_FAILURE() << "accepted generator " << text;
    } catch (const DeploymentError& error) {
      // rfind with position 0 can match only at the start of the string, so this is a prefix test;
      // the rest of the message, which quotes the value, is left open.
      EXPECT_EQ(
          std::string(error.what()).rfind("velmoatualiza.conf: generator deve ser um numero", 0),
          0u)
          << error.what();
    }
  }
}

TEST(DeploymentSettings, MissingFileNamesTheFile) {
  testing::TempDir dir;
  const auto file = dir.path() / "velmoatualiza.conf";
  try {
    load_deployment_settings(file);
    FAIL() << "a missing file was accepted";
  } catch (const DeploymentError& error) {
    // The message starts with the path as it was passed in, not just the file name, so the reader
    // knows which place was searched.
    EXPECT_EQ(std::string(error.what()).rfind(file.string() + ": nao existe", 0), 0u);
  }
  testing::write_file(file, with_line("drive_map_command", ""));
  try {
    load_deployment_settings(file);
    FAIL() << "an incomplete file was accepted";
  } catch (const DeploymentError& error) {
    // With a single fault the message has one line and no trailing newline, hence the exact
    // comparison.
    EXPECT_EQ(std::string(error.what()), file.string() + ": falta drive_map_command");
  }
}

// A message may quote the file; what it quotes never carries a control character to the
// terminal: C0 and C1 controls, DEL and bytes that are not UTF-8 text come out as \xNN.
TEST(DeploymentSettings, ErrorsShowControlCharactersEscaped) {
  struct Case {
    std::string line, message;
  };
  // The cases separate bytes from characters. A lone 0x9b is not valid UTF-8 and C2 9B is a C1
  // control in valid UTF-8, so both are escaped, while C3 A9 is an ordinary letter and passes
  // unchanged. "drive\x9b" and "2J=1" are separate literals because a hex escape would otherwise
  // take in the '2'. The explicit length 6 keeps the text after the NUL, where a plain C string
  // would end.
  const Case cases[] = {
      {"\x1b]0;owned\x07=1",
       "velmoatualiza.conf: linha 11: ajuste desconhecido \"\\x1b]0;owned\\x07\""},
      {"drive\x9b"
       "2J=1",
       "velmoatualiza.conf: linha 11: ajuste desconhecido \"drive\\x9b2J\""},
      {"dr\xc2\x9bive=1", "velmoatualiza.conf: linha 11: ajuste desconhecido \"dr\\xc2\\x9bive\""},
      {"Fahrv\xc3\xa9rzeichnis=1",
       "velmoatualiza.conf: linha 11: ajuste desconhecido \"Fahrv\xc3\xa9rzeichnis\""},
      {std::string("a\0b\x7f=1", 6),
       "velmoatualiza.conf: linha 11: ajuste desconhecido \"a\\x00b\\x7f\""},
  };
  for (const Case& c : cases) {
    try {
      parse_deployment_settings(kValid + c.line + "\n", "velmoatualiza.conf");
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const DeploymentError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  try {
    parse_deployment_settings(with_line("generator", "generator=\x1b[2J"), "velmoatualiza.conf");
    ADD_FAILURE() << "accepted a generator with an escape";
  } catch (const DeploymentError& error) {
    // The refused value is quoted after "nao", so a value needs the same escaping as an unknown
    // name.
    EXPECT_NE(std::string(error.what()).find("nao \"\\x1b[2J\""), std::string::npos)
        << error.what();
  }
  // The file's own name is shown the same way.
  try {
    load_deployment_settings("/nonexistent/\x1b[31mred.conf");
    ADD_FAILURE() << "a missing file was accepted";
  } catch (const DeploymentError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("/nonexistent/\\x1b[31mred.conf: nao existe", 0), 0u)
        << error.what();
  }
}

// A settings file that is there but is no ordinary file or cannot be read stops the run with
// a line naming it, and never waits (a FIFO without a writer).
TEST(DeploymentSettings, UnreadableFileNamesTheFileAndNeverWaits) {
  testing::TempDir dir;
  // The two paths fail at different stages. The FIFO is refused for its type. The link leads to
  // /proc/self/mem, which Linux presents as a regular file that opens, but reading at offset 0
  // fails because nothing is mapped there, so the error has to come from the read itself.
  const auto fifo = dir.path() / "fifo.conf", broken = dir.path() / "broken.conf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/proc/self/mem", broken);
  for (const auto& [file, says] : {std::pair{fifo, std::string(": nao e um arquivo comum")},
                                   std::pair{broken, std::string(": nao pode ser lido")}}) {
    // The load runs on its own thread so that a blocked open can be noticed from here. `file =
    // file` makes a copy, and is needed because a structured binding cannot be captured by its
    // plain name in C++17.
    auto load = std::async(std::launch::async, [file = file] {
      try {
        load_deployment_settings(file);
        return std::string("accepted");
      } catch (const DeploymentError& error) {
        return std::string(error.what());
      }
    });
    // A load still running after ten seconds counts as waiting. It has to be released, not just
    // reported, because load.get() and the destructor of a future from std::async both block until
    // the thread ends.
    while (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // O_NONBLOCK keeps this side from hanging as well: with no reader on the FIFO, open fails at
      // once with ENXIO. When a reader is blocked, the open succeeds and frees it, and the close
      // then gives it end of file.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets a blocked open end
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << file << ": the read waits";
    }
    EXPECT_EQ(load.get().rfind(file.string() + says, 0), 0u) << file;
  }
}

// The vendor's key is optional; when it is there it must be the public key line that minisign
// writes, and a bad one names the setting without showing what was put there.
TEST(DeploymentSettings, PackagePublicKey) {
  testing::TempDir folder;
  // A fresh key pair is made with the minisign tool for each run, so no key is stored with the
  // tests and the accepted line has the form the real tool writes.
  const testing::MinisignKeys keys = testing::make_minisign_keys(folder.path(), "vendor");
  const std::string line = keys.public_line();

  EXPECT_FALSE(parse_deployment_settings(kValid, "x.conf").package_public_key);
  // An empty value and one made of blanks both count as not set, so the key stays absent and no
  // error is raised. Blanks are thus ignored here, unlike in data_key.
  for (const char* empty : {"package_public_key=", "package_public_key=  "}) {
    EXPECT_FALSE(parse_deployment_settings(kValid + empty + "\n", "x.conf").package_public_key)
        << empty;
  }
  const auto set =
      parse_deployment_settings(kValid + "package_public_key=" + line + "\r\n", "x.conf");
  ASSERT_TRUE(set.package_public_key);
  // Compares with the result of parsing the bare line, which shows that the trailing '\r' did not
  // become part of the key.
  EXPECT_EQ(set.package_public_key, platform::parse_signing_key(line));

  const std::string secret_file = testing::read_file(keys.secret_file);
  // The first line of a minisign key file is a comment, so the key itself is the text between the
  // first and the second newline.
  const std::size_t secret_start = secret_file.find('\n') + 1;
  const std::string secret_line =
      secret_file.substr(secret_start, secret_file.find('\n', secret_start) - secret_start);
  // Near misses of a good line: one character short, four too many, extra text in front, and the
  // secret key pasted by mistake. The last of these is why the message must not repeat the value.
  for (const std::string& bad : {line.substr(1), line + "AAAA", std::string("RWQ=") + line,
                                 secret_line, std::string("not a key at all")}) {
    try {
      parse_deployment_settings(kValid + "package_public_key=" + bad + "\n", "velmoatualiza.conf");
      ADD_FAILURE() << "accepted package_public_key " << bad;
    } catch (const DeploymentError& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind(
                    "velmoatualiza.conf: package_public_key deve ser a linha da chave publica", 0),
                0u)
          << message;
      // Searches the entire message, so the refused text may not appear in a later part either.
      EXPECT_EQ(message.find(bad), std::string::npos) << message;
    }
  }
}

TEST(DeploymentSettings, FoundThroughTheVariableOrBesideTheProgram) {
  // The first argument wins when it is not empty. An empty string and a null pointer are treated
  // alike, and both fall back to the program's own path with ".conf" added.
  EXPECT_EQ(find_deployment_settings("/etc/v.conf", "/opt/velmo/velmoatualiza"), "/etc/v.conf");
  EXPECT_EQ(find_deployment_settings("", "/opt/velmo/velmoatualiza"),
            "/opt/velmo/velmoatualiza.conf");
  EXPECT_EQ(find_deployment_settings(nullptr, "/opt/velmo/velmoatualiza"),
            "/opt/velmo/velmoatualiza.conf");
}

}  // namespace
}  // namespace velmo::run

namespace velmo::run {
namespace {

TEST(DeploymentSettings, DatabaseTlsModes) {
  using sqldriver::TlsMode;
  struct Case {
    std::string lines;
    TlsMode mode;
    std::string ca_file;
  };
  // Leaving the setting out or leaving it empty gives Prefer. Blanks around the name and the value
  // are dropped for these settings, as in "database_tls = require". The order of the two lines
  // does not matter, so the check that verify has a CA file must wait until the whole text is
  // read. ca_file stays as written, because parsing from text does not resolve it against a
  // folder.
  const std::vector<Case> cases = {
      {"", TlsMode::Prefer, ""},
      {"database_tls=\n", TlsMode::Prefer, ""},
      {"database_tls=prefer\n", TlsMode::Prefer, ""},
      {"database_tls = require\r\n", TlsMode::Require, ""},
      {"database_tls=verify\ndatabase_ca_file= ca.pem \n", TlsMode::Verify, "ca.pem"},
      {"database_ca_file=/etc/velmo/ca.pem\ndatabase_tls=verify\n", TlsMode::Verify,
       "/etc/velmo/ca.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const DeploymentSettings s = parse_deployment_settings(kValid + c.lines, "x.conf");
    EXPECT_EQ(s.database_tls.mode, c.mode);
    EXPECT_EQ(s.database_tls.ca_file, c.ca_file);
  }
}

TEST(DeploymentSettings, BadDatabaseTlsNamesTheSettingNeverTheValue) {
  struct Case {
    std::string lines, message;
  };
  // Mode names are case sensitive, so VERIFY is refused. A ca_file made of blanks counts as
  // absent, and the error then names database_ca_file, the setting to be filled in, although
  // database_tls is what requires it.
  const std::vector<Case> cases = {
      {"database_tls=S3cr3t-pw\n", "x.conf: database_tls deve ser prefer, require ou verify"},
      {"database_tls=VERIFY\n", "x.conf: database_tls deve ser prefer, require ou verify"},
      {"database_tls=verify\n",
       "x.conf: database_ca_file deve indicar o arquivo do certificado da CA (PEM) em que "
       "database_tls=verify confia"},
      {"database_tls=verify\ndatabase_ca_file=  \n",
       "x.conf: database_ca_file deve indicar o arquivo do certificado da CA (PEM) em que "
       "database_tls=verify confia"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    try {
      parse_deployment_settings(kValid + c.lines, "x.conf");
      ADD_FAILURE() << "accepted";
    } catch (const DeploymentError& e) {
      // Exact equality is what proves the refused value is not shown: any quotation of it would
      // make the text longer.
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// The example the Windows release ships holds no one's secrets: it is refused, naming every
// placeholder at once, until each is replaced; then it reads.
TEST(DeploymentSettings, TheShippedExampleIsRefusedUntilItsPlaceholdersAreReplaced) {
  // Reads the shipped file itself, not a copy, so adding, removing or renaming a placeholder there
  // must be matched by the list below.
  const std::string example =
      testing::read_file(VELMO_SOURCE_DIR "/deploy/windows/velmoatualiza.conf.exemplo");
  try {
    parse_deployment_settings(example, "velmoatualiza.conf");
    ADD_FAILURE() << "accepted";
  } catch (const DeploymentError& e) {
    // The Windows settings lack the Linux ones, which are then missing too.
    EXPECT_EQ(std::string(e.what()),
              "velmoatualiza.conf: data_key, default_database_password, generator, "
              "package_password_prefix, program_file_key_suffix, update_access_argument ainda "
              "tem o <<PREENCHER>> do modelo: ponha ali os valores da instalacao" +
                  std::string(platform::kDrivesNeedSettings
                                  ? "\nvelmoatualiza.conf: falta drive_root"
                                    "\nvelmoatualiza.conf: falta drive_map_command"
                                  : ""));
  }
  // One entry for each name listed in the refusal above. The password is filled with nothing,
  // which shows that an empty value satisfies the setting while the placeholder does not.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"data_key", "ABCDEFGHIJKLMNO"},         {"package_password_prefix", "Pacote#2018 xyz!"},
      {"program_file_key_suffix", "Suf=ix 8"}, {"generator", "0x1F2e"},
      {"update_access_argument", "Atu8Velm"},  {"default_database_password", ""}};
  std::string filled = example;
  for (const auto& [name, value] : values) {
    const std::string line = name + "=" + std::string(kPlaceholder);
    // Must stop the test when the line is absent: the replace below would otherwise be called with
    // npos as its position and throw std::out_of_range.
    ASSERT_NE(filled.find(line), std::string::npos) << name;
    filled.replace(filled.find(line), line.size(), name + "=" + value);
  }
  // Where drives need settings, the example has no lines for them, so they are added here; without
  // them the parse would still fail with the two "falta" messages.
  if (platform::kDrivesNeedSettings)
    filled += "drive_root=/mnt/velmo\ndrive_map_command=/bin/true\n";
  const DeploymentSettings s = parse_deployment_settings(filled, "velmoatualiza.conf");
  EXPECT_EQ(s.generator, 0x1F2E);
  EXPECT_EQ(s.default_database_password, "");
  EXPECT_EQ(s.database_tls, sqldriver::TlsSettings{});
}

// A CA's certificate as openssl makes it (its key long thrown away).
const std::string kCertificate =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBhjCCASugAwIBAgIUecMiGQCfmi+wCDCN6X3VIycBmoswCgYIKoZIzj0EAwIw\n"
    "GDEWMBQGA1UEAwwNVmVsbW8gdGVzdCBDQTAeFw0yNjEyMTQyMzM3NTFaFw0zNjEy\n"
    "MTEyMzM3NTFaMBgxFjAUBgNVBAMMDVZlbG1vIHRlc3QgQ0EwWTATBgcqhkjOPQIB\n"
    "BggqhkjOPQMBBwNCAASpGhYF9CYmN62dkFWm2jYp3HGQwumZosvZ10JjWM6X4NIz\n"
    "WeXt/IbBcHROksOrmlOEBhsRjqM+SkNzQ/VDpyuko1MwUTAdBgNVHQ4EFgQUIb6K\n"
    "/PaJAjY1N8AGgV4tT/eJtQMwHwYDVR0jBBgwFoAUIb6K/PaJAjY1N8AGgV4tT/eJ\n"
    "tQMwDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNJADBGAiEA6ioe0k8o82s/\n"
    "EkYVAOBKuSSkOPygUicX8nzuaWeYatICIQCFKZikK7ge3lN2d67aWwR2s4QbFIRO\n"
    "s9uT4stkHeBkZg==\n"
    "-----END CERTIFICATE-----\n";

// The CA file is found beside the settings file and must be a readable PEM certificate when
// verify needs it; any other mode only resolves its path.
TEST(DeploymentSettings, CaFileBesideTheSettingsFile) {
  testing::TempDir dir;
  const auto folder = dir.path() / "conf";
  std::filesystem::create_directories(folder / "certs");
  testing::write_file(folder / "certs" / "ca.pem", kCertificate);
  testing::write_file(folder / "not-pem.txt", "hello\n");
  // PEM that the client libraries would refuse: a line of garbage, a line lost, no end.
  std::string garbage = kCertificate;
  // '#' is not in the base64 alphabet, and the replacement has the same length, so the only damage
  // is one invalid character.
  garbage.replace(garbage.find("GDEW"), 4, "G#EW");
  std::string short_one = kCertificate;
  // Removes one full line: 64 characters and its newline. What remains is still well-formed
  // base64, so a check of the characters alone would not notice the loss of 48 decoded bytes.
  short_one.erase(short_one.find("MTEy"), 65);
  const std::string no_end = kCertificate.substr(0, kCertificate.find("-----END"));
  testing::write_file(folder / "garbage.pem", garbage);
  testing::write_file(folder / "short.pem", short_one);
  testing::write_file(folder / "no-end.pem", no_end);
  // Several certificates in one file are accepted, as in a bundle of CAs.
  testing::write_file(folder / "two.pem", kCertificate + kCertificate);
  const auto conf = folder / "velmoatualiza.conf";
  struct Case {
    std::string lines;
    std::string ca_file;  // resolved; empty when the start must stop
    std::string message;
  };
  const std::string label = conf.string();
  // Relative paths are resolved against the folder of the settings file, not the working
  // directory, and an absolute path is kept. With require, a missing file is no error because its
  // content is not needed. With verify, a directory is reported like a missing file, and text
  // without a certificate has a message of its own.
  std::vector<Case> cases = {
      {"database_tls=verify\ndatabase_ca_file=certs/ca.pem\n",
       (folder / "certs" / "ca.pem").string(), ""},
      {"database_tls=verify\ndatabase_ca_file=" + (folder / "certs/ca.pem").string() + "\n",
       (folder / "certs" / "ca.pem").string(), ""},
      {"database_tls=require\ndatabase_ca_file=missing.pem\n", (folder / "missing.pem").string(),
       ""},
      {"database_tls=verify\ndatabase_ca_file=missing.pem\n", "",
       label + ": database_ca_file: " + (folder / "missing.pem").string() +
           " nao e um arquivo legivel"},
      {"database_tls=verify\ndatabase_ca_file=certs\n", "",
       label + ": database_ca_file: " + (folder / "certs").string() + " nao e um arquivo legivel"},
      {"database_tls=verify\ndatabase_ca_file=not-pem.txt\n", "",
       label + ": database_ca_file: " + (folder / "not-pem.txt").string() +
           " nao tem certificado em PEM"},
      {"database_tls=verify\ndatabase_ca_file=two.pem\n", (folder / "two.pem").string(), ""},
  };
  // The three kinds of damage share one message, which differs from the one for a file that holds
  // no PEM certificate at all.
  for (const char* name : {"garbage.pem", "short.pem", "no-end.pem"}) {
    cases.push_back({std::string("database_tls=verify\ndatabase_ca_file=") + name + "\n", "",
                     label + ": database_ca_file: " + (folder / name).string() +
                         " tem um certificado que nao se le (linhas PEM danificadas)"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // The settings must be in a real file here, since its location decides how ca_file is
    // resolved. Each case starts again from kValid, because a setting left over from the case
    // before would count as a duplicate.
    testing::write_file(conf, kValid + c.lines);
    try {
      const DeploymentSettings s = load_deployment_settings(conf);
      EXPECT_EQ(s.database_tls.ca_file, c.ca_file);
      EXPECT_TRUE(c.message.empty()) << "accepted";
    } catch (const DeploymentError& e) {
      // Also catches a good case that is refused: its expected message is empty, so any error text
      // differs from it and is printed.
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace velmo::run
