// Extraction from archives that Info-ZIP zip makes: which entries are taken, under which
// names, and that a failure never leaves a partial or temporary file behind.
#include "platform/zip_extract.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "support/test_support.h"

namespace velmo::platform {
namespace {
namespace fs = std::filesystem;
using velmo::testing::read_file;
using velmo::testing::run_command;
using velmo::testing::TempDir;
using velmo::testing::write_file;

std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Zips `members` (relative to `source`) into `archive` with Info-ZIP zip and `options`.
void make_zip(const fs::path& source, const fs::path& archive, const std::string& options,
              const std::string& members) {
  ASSERT_EQ(run_command("cd '" + source.string() + "' && zip -q -X " + options + " '" +
                        archive.string() + "' " + members),
            0);
}

// Renames an entry in both its local header and its central-directory record; Info-ZIP zip
// refuses to store names such as "../x", but an archive from elsewhere may hold them.
void rename_entry(std::string& bytes, const std::string& from, const std::string& to) {
  ASSERT_EQ(from.size(), to.size());
  int renamed = 0;
  for (auto [signature, name_at] :
       {std::pair{std::string("PK\3\4"), 30}, std::pair{std::string("PK\1\2"), 46}}) {
    for (auto at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 1)) {
      const std::size_t length_at = at + (name_at == 30 ? 26 : 28);
      const auto length = static_cast<unsigned char>(bytes[length_at]) |
                          static_cast<unsigned char>(bytes[length_at + 1]) << 8;
      if (static_cast<std::size_t>(length) == from.size() &&
          bytes.compare(at + name_at, from.size(), from) == 0) {
        bytes.replace(at + name_at, from.size(), to);
        ++renamed;
      }
    }
  }
  ASSERT_EQ(renamed, 2) << from;
}

const std::string kData("data\0\x1A with any byte", 20);

// Varied enough that damage anywhere in its compressed form changes what comes out.
std::string other_content() {
  std::string bytes;
  std::uint32_t state = 12345;
  for (int i = 0; i < 100000; ++i) {
    state = state * 1103515245u + 12345u;
    bytes += static_cast<char>('a' + (state >> 16) % 26);
  }
  return bytes;
}

class ZipExtract : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(source() / "sub" / "dir");
    fs::create_directories(destination());
    write_file(source() / "VELMOATU.EXE", "update program");
    write_file(source() / "ver180503.vel", kData);
    write_file(source() / "sub" / "dir" / "Readme.TXT", "read me");
    write_file(source() / "other.dat", other_content());
    fs::permissions(source() / "VELMOATU.EXE", fs::perms::owner_exec, fs::perm_options::add);
  }
  fs::path source() const { return dir_.path() / "source"; }
  fs::path destination() const { return dir_.path() / "destination"; }
  fs::path archive() const { return dir_.path() / "package.zip"; }
  void make_package(const std::string& options = "") {
    make_zip(source(), archive(), options + " -r", "VELMOATU.EXE ver180503.vel sub other.dat");
  }

  TempDir dir_;
};

struct Selection {
  std::vector<std::string> names;
  bool result;
  std::set<std::string> written;
};

TEST_F(ZipExtract, TakesEntriesByNameOrPatternWithoutTheirFolders) {
  make_package();
  const std::vector<Selection> cases = {
      {{"VelmoAtu.exe"}, true, {"VelmoAtu.exe"}},
      {{"ver*.vel"}, true, {"ver180503.vel"}},
      {{"readme.txt"}, true, {"readme.txt"}},
      {{"*.txt"}, true, {"Readme.TXT"}},
      {{"VER??????.VEL", "velmoatu.EXE"}, true, {"ver180503.vel", "velmoatu.EXE"}},
      {{"sub"}, false, {}},
      {{"missing.exe"}, false, {}},
      {{}, false, {}},
  };
  for (const auto& selection : cases) {
    SCOPED_TRACE(selection.names.empty() ? std::string("(none)") : selection.names.front());
    fs::remove_all(destination());
    fs::create_directories(destination());
    EXPECT_EQ(extract(archive(), std::nullopt, destination(), selection.names), selection.result);
    EXPECT_EQ(listing(destination()), selection.written);
  }
}

TEST_F(ZipExtract, WritesTheBytesAndKeepsTheExecuteBit) {
  make_package();
  ASSERT_TRUE(extract(archive(), std::nullopt, destination(), {"*"}));
  EXPECT_EQ(listing(destination()),
            (std::set<std::string>{"VELMOATU.EXE", "ver180503.vel", "Readme.TXT", "other.dat"}));
  EXPECT_EQ(read_file(destination() / "ver180503.vel"), kData);
  EXPECT_EQ(read_file(destination() / "VELMOATU.EXE"), "update program");
  EXPECT_TRUE(read_file(destination() / "other.dat") == other_content());
  // A UNIX entry with an execute bit stays executable; others do not become so.
  EXPECT_NE(fs::status(destination() / "VELMOATU.EXE").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_EQ(fs::status(destination() / "ver180503.vel").permissions() & fs::perms::owner_exec,
            fs::perms::none);
}

// Progress is told in bytes written of the taken entries, never backwards, against the sum of
// their declared sizes, and ends at that sum.
TEST_F(ZipExtract, TellsTheBytesWrittenOfTheTakenEntries) {
  make_package();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
  ASSERT_TRUE(
      extract(archive(), std::nullopt, destination(), {"other.dat", "ver180503.vel"},
              [&](std::uint64_t done, std::uint64_t total) { told.emplace_back(done, total); }));
  const std::uint64_t total = other_content().size() + kData.size();
  ASSERT_FALSE(told.empty());
  for (std::size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i].second, total) << i;
    EXPECT_LE(told[i].first, total) << i;
    if (i > 0) {
      EXPECT_GE(told[i].first, told[i - 1].first) << i;
    }
  }
  EXPECT_EQ(told.back().first, total);
  // Without a listener the extraction is the same.
  fs::remove_all(destination());
  fs::create_directories(destination());
  ASSERT_TRUE(extract(archive(), std::nullopt, destination(), {"other.dat"}));
  EXPECT_TRUE(read_file(destination() / "other.dat") == other_content());
}

TEST_F(ZipExtract, ReplacesAFileOfTheSameName) {
  make_package();
  write_file(destination() / "ver180503.vel", "old content that is longer than the new one");
  ASSERT_TRUE(extract(archive(), std::nullopt, destination(), {"ver180503.vel"}));
  EXPECT_EQ(read_file(destination() / "ver180503.vel"), kData);

  // A link in the way is replaced itself; the file it pointed to is left alone.
  write_file(dir_.path() / "outside.txt", "outside");
  fs::create_symlink(dir_.path() / "outside.txt", destination() / "other.dat");
  ASSERT_TRUE(extract(archive(), std::nullopt, destination(), {"other.dat"}));
  EXPECT_FALSE(fs::is_symlink(destination() / "other.dat"));
  EXPECT_EQ(read_file(dir_.path() / "outside.txt"), "outside");
}

TEST_F(ZipExtract, LooksForANameWithoutExtensionWithZipAdded) {
  make_package();
  EXPECT_TRUE(extract(dir_.path() / "package", std::nullopt, destination(), {"other.dat"}));
  EXPECT_TRUE(read_file(destination() / "other.dat") == other_content());
  // With an extension the name is taken as it is.
  fs::rename(archive(), dir_.path() / "package.windows");
  EXPECT_TRUE(extract(dir_.path() / "package.windows", std::nullopt, destination(), {"*.vel"}));
  EXPECT_FALSE(extract(dir_.path() / "package", std::nullopt, destination(), {"*.vel"}));
  EXPECT_FALSE(extract(dir_.path() / "nothing.zip", std::nullopt, destination(), {"*"}));
}

TEST_F(ZipExtract, EncryptedArchiveNeedsItsPassword) {
  const std::string password = "VelmoPacote#2018180503";
  make_package("-P '" + password + "'");
  for (const std::optional<std::string>& wrong :
       {std::optional<std::string>("VelmoPacote#2018180504"), std::optional<std::string>()}) {
    EXPECT_FALSE(extract(archive(), wrong, destination(), {"VelmoAtu.exe", "ver180503.vel"}));
    EXPECT_TRUE(listing(destination()).empty());
  }
  ASSERT_TRUE(extract(archive(), password, destination(), {"VelmoAtu.exe", "ver180503.vel"}));
  EXPECT_EQ(listing(destination()), (std::set<std::string>{"VelmoAtu.exe", "ver180503.vel"}));
  EXPECT_EQ(read_file(destination() / "VelmoAtu.exe"), "update program");
}

// Flips bytes in the middle of the stored data of "other.dat"; the CRC must catch it.
TEST_F(ZipExtract, DamagedDataFailsAndLeavesNothing) {
  for (const std::string options : {"-0", "-6", "-6 -P secret"}) {
    SCOPED_TRACE(options);
    fs::remove(archive());
    make_zip(source(), archive(), options, "other.dat VELMOATU.EXE");
    std::string bytes = read_file(archive());
    const auto data_at = bytes.find("other.dat") + 9;
    const auto middle = data_at + (bytes.find("PK\3\4", data_at) - data_at) / 2;
    for (std::size_t i = 0; i < 4; ++i)
      bytes[middle + i] = static_cast<char>(bytes[middle + i] ^ 0x55);
    write_file(archive(), bytes);
    write_file(destination() / "other.dat", "kept");

    const std::optional<std::string> password = options.find("-P") != std::string::npos
                                                    ? std::optional<std::string>("secret")
                                                    : std::nullopt;
    EXPECT_FALSE(extract(archive(), password, destination(), {"other.dat"}));
    EXPECT_EQ(listing(destination()), std::set<std::string>{"other.dat"});
    EXPECT_EQ(read_file(destination() / "other.dat"), "kept");
  }
}

TEST_F(ZipExtract, UnwritableDestinationFails) {
  make_package();
  EXPECT_FALSE(extract(archive(), std::nullopt, dir_.path() / "no such folder", {"other.dat"}));
  // A folder in the way of the entry's name stays, and no temporary file is left beside it.
  fs::create_directory(destination() / "other.dat");
  EXPECT_FALSE(extract(archive(), std::nullopt, destination(), {"other.dat"}));
  EXPECT_EQ(listing(destination()), std::set<std::string>{"other.dat"});
  EXPECT_TRUE(fs::is_directory(destination() / "other.dat"));
}

// A full disk seen through a file-size limit: the write fails half-way through the entry.
TEST_F(ZipExtract, WriteFailureLeavesNoPartialFile) {
  write_file(source() / "big.bin", std::string(3 * 1024 * 1024, 'b'));
  make_zip(source(), archive(), "", "big.bin");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1024 * 1024, 1024 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(extract(archive(), std::nullopt, destination(), {"big.bin"}) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "extraction reported success";
  EXPECT_TRUE(listing(destination()).empty());
}

TEST_F(ZipExtract, NeverWritesFoldersLinksOrNamesOutsideTheDestination) {
  const fs::path odd = dir_.path() / "odd";
  fs::create_directories(odd / "dir");
  write_file(odd / "XXXevil", "escaped");
  write_file(odd / "YYYwin", "escaped too");
  write_file(odd / "ZZ", "dot dot");
  write_file(odd / "Q", "dot");
  write_file(odd / "plain.txt", "plain");
  fs::create_symlink("../../outside", odd / "link");
  make_zip(odd, archive(), "-0 -y", "XXXevil YYYwin ZZ Q dir link plain.txt");
  std::string bytes = read_file(archive());
  rename_entry(bytes, "XXXevil", "../evil");
  rename_entry(bytes, "YYYwin", "..\\win");
  rename_entry(bytes, "ZZ", "..");
  rename_entry(bytes, "Q", ".");
  write_file(archive(), bytes);

  EXPECT_FALSE(extract(archive(), std::nullopt, destination(), {"link"}));
  EXPECT_FALSE(extract(archive(), std::nullopt, destination(), {"dir"}));
  EXPECT_FALSE(extract(archive(), std::nullopt, destination(), {".."}));
  EXPECT_TRUE(listing(destination()).empty());

  // Folder parts, "..\" included, are dropped: what is left lands in the destination itself.
  ASSERT_TRUE(extract(archive(), std::nullopt, destination(), {"*"}));
  EXPECT_EQ(listing(destination()), (std::set<std::string>{"evil", "win", "plain.txt"}));
  EXPECT_EQ(read_file(destination() / "evil"), "escaped");
  EXPECT_FALSE(fs::exists(dir_.path() / "evil"));
  EXPECT_FALSE(fs::exists(dir_.path() / "outside"));
  EXPECT_EQ(listing(dir_.path()),
            (std::set<std::string>{"source", "destination", "odd", "package.zip"}));
}

TEST(EntryLastPart, DropsFolderPartsOfEitherSlash) {
  EXPECT_EQ(entry_last_part("a/b/c.txt"), "c.txt");
  EXPECT_EQ(entry_last_part("a\\b\\c.txt"), "c.txt");
  EXPECT_EQ(entry_last_part("dir/"), "");
  EXPECT_EQ(entry_last_part("plain"), "plain");
}

}  // namespace
}  // namespace velmo::platform
