// Extraction from archives that Info-ZIP zip makes: which entries are taken, under which
// names, and that a failure never leaves a partial or temporary file behind.
#include "platform/zip_extract.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>
#include <set>

#include "platform/names.h"
#include "support/test_support.h"
#include "support/zip_parts.h"

namespace velmo::platform {
namespace {
namespace fs = std::filesystem;
using velmo::testing::file_names;
using velmo::testing::read_file;
using velmo::testing::run_command;
using velmo::testing::TempDir;
using velmo::testing::write_file;
using velmo::testing::ZipParts;

// A path as one word of the shell command lines below.
std::string quoted(const fs::path& path) {
  return velmo::testing::shell_quoted(velmo::testing::tool_path(path));
}

// Zips `members` (relative to `source`) into `archive` with Info-ZIP zip and `options`.
void make_zip(const fs::path& source, const fs::path& archive, const std::string& options,
              const std::string& members) {
  ASSERT_EQ(run_command("cd " + quoted(source) + " && zip -q -X " + options + " " +
                        quoted(archive) + " " + members),
            0);
}

// A symbolic link made by Linux's own tool, the one kind that Info-ZIP zip -y stores from the
// tests built for Windows too, and removed by it at the end: Wine takes a Unix link for the file
// it points to, and a Windows program that deletes the link deletes that file.
class UnixLink {
 public:
  UnixLink(const std::string& target, fs::path link) : link_(std::move(link)) {
    made_ = run_command("ln -s " + velmo::testing::shell_quoted(target) + " " + quoted(link_)) == 0;
  }
  ~UnixLink() {
    if (made_) run_command("rm -f " + quoted(link_));
  }
  UnixLink(const UnixLink&) = delete;
  UnixLink& operator=(const UnixLink&) = delete;
  bool made() const { return made_; }

 private:
  fs::path link_;
  bool made_;
};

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
    const ExtractResult result = extract(archive(), std::nullopt, destination(), selection.names);
    EXPECT_EQ(result.ok(), selection.result);
    EXPECT_EQ(file_names(destination()), selection.written);
    EXPECT_EQ(std::set<std::string>(result.written.begin(), result.written.end()),
              selection.written);
  }
}

TEST_F(ZipExtract, WritesTheBytesAndKeepsTheExecuteBit) {
  make_package();
  ASSERT_TRUE(extract(archive(), std::nullopt, destination(), {"*"}));
  EXPECT_EQ(file_names(destination()),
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
  const UnixLink in_the_way(velmo::testing::tool_path(dir_.path() / "outside.txt"),
                            destination() / "other.dat");
  ASSERT_TRUE(in_the_way.made());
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
    EXPECT_TRUE(file_names(destination()).empty());
  }
  ASSERT_TRUE(extract(archive(), password, destination(), {"VelmoAtu.exe", "ver180503.vel"}));
  EXPECT_EQ(file_names(destination()), (std::set<std::string>{"VelmoAtu.exe", "ver180503.vel"}));
  EXPECT_EQ(read_file(destination() / "VelmoAtu.exe"), "update program");
}

// Flips bytes in the middle of the stored data of "other.dat"; the CRC must catch it.
TEST_F(ZipExtract, DamagedDataFailsAndLeavesNothing) {
  for (const std::string options : {"-0", "-6", "-6 -P secret", "-0 -P secret"}) {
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
    EXPECT_EQ(file_names(destination()), std::set<std::string>{"other.dat"});
    EXPECT_EQ(read_file(destination() / "other.dat"), "kept");
  }
}

TEST_F(ZipExtract, UnwritableDestinationFails) {
  make_package();
  EXPECT_FALSE(extract(archive(), std::nullopt, dir_.path() / "no such folder", {"other.dat"}));
  // A folder in the way of the entry's name stays, and no temporary file is left beside it.
  fs::create_directory(destination() / "other.dat");
  EXPECT_FALSE(extract(archive(), std::nullopt, destination(), {"other.dat"}));
  EXPECT_EQ(file_names(destination()), std::set<std::string>{"other.dat"});
  EXPECT_TRUE(fs::is_directory(destination() / "other.dat"));
}

// A full disk seen through a file-size limit: the write fails half-way through the entry.
TEST_F(ZipExtract, WriteFailureLeavesNoPartialFile) {
#ifdef _WIN32
  GTEST_SKIP() << "file-size limits and fork are POSIX's";
#else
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
  EXPECT_TRUE(file_names(destination()).empty());
#endif
}

TEST_F(ZipExtract, NeverWritesFoldersLinksOrNamesOutsideTheDestination) {
  const fs::path odd = dir_.path() / "odd";
  fs::create_directories(odd / "dir");
  write_file(odd / "XXXevil", "escaped");
  write_file(odd / "YYYwin", "escaped too");
  write_file(odd / "ZZ", "dot dot");
  write_file(odd / "Q", "dot");
  write_file(odd / "plain.txt", "plain");
  const UnixLink link("../../outside", odd / "link");
  ASSERT_TRUE(link.made());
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
  EXPECT_TRUE(file_names(destination()).empty());

  // A link taken by a pattern fails the extraction as well; without it in the archive, folder
  // parts, "..\" included, are dropped and what is left lands in the destination itself.
  EXPECT_FALSE(extract(archive(), std::nullopt, destination(), {"*"}));
  EXPECT_FALSE(fs::is_symlink(destination() / "link"));
  ASSERT_EQ(run_command("cd " + quoted(odd) + " && zip -q -d " + quoted(archive()) + " link"), 0);
  fs::remove_all(destination());
  fs::create_directories(destination());
  ASSERT_TRUE(extract(archive(), std::nullopt, destination(), {"*"}));
  EXPECT_EQ(file_names(destination()), (std::set<std::string>{"evil", "win", "plain.txt"}));
  EXPECT_EQ(read_file(destination() / "evil"), "escaped");
  EXPECT_FALSE(fs::exists(dir_.path() / "evil"));
  EXPECT_FALSE(fs::exists(dir_.path() / "outside"));
  EXPECT_EQ(file_names(dir_.path()),
            (std::set<std::string>{"source", "destination", "odd", "package.zip"}));
}

// Sets the declared (uncompressed) size of every entry, in the local headers and the central
// directory alike, as an archive that lies about its content would.
void declare_size(std::string& bytes, std::uint32_t size) {
  auto put32 = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  for (auto at = bytes.find("PK\3\4"); at != std::string::npos; at = bytes.find("PK\3\4", at + 1))
    put32(at + 22);
  for (auto at = bytes.find("PK\1\2"); at != std::string::npos; at = bytes.find("PK\1\2", at + 1))
    put32(at + 24);
}

TEST_F(ZipExtract, FailuresTellTheirCause) {
  const std::string password = "secret";
  for (int attempt = 0; attempt < 20; ++attempt) {
    fs::remove(archive());
    make_zip(source(), archive(), "-P secret", "other.dat VELMOATU.EXE");
    if (velmo::testing::zip_refuses_password(archive(), "secreT")) break;
  }
  const fs::path plain = dir_.path() / "plain.zip";
  make_zip(source(), plain, "", "other.dat VELMOATU.EXE");
  std::string damaged = read_file(plain);
  const auto data_at = damaged.find("other.dat") + 9;
  for (std::size_t i = data_at + 200; i < data_at + 208; ++i)
    damaged[i] = static_cast<char>(damaged[i] ^ 0x55);
  write_file(dir_.path() / "damaged.zip", damaged);
  write_file(dir_.path() / "text.zip", "not an archive at all\n");
  std::string shorter = read_file(plain);
  declare_size(shorter, 10);
  write_file(dir_.path() / "shorter.zip", shorter);
  std::string longer = read_file(plain);
  declare_size(longer, 200000);
  write_file(dir_.path() / "longer.zip", longer);
  make_zip(source(), dir_.path() / "bzip2.zip", "-Z bzip2", "other.dat");

  struct Case {
    const char* label;
    fs::path archive;
    std::optional<std::string> password;
    std::vector<std::string> names;
    ExtractFailure failure;
  };
  const std::vector<Case> cases = {
      {"wrong password", archive(), "secreT", {"other.dat"}, ExtractFailure::WrongPassword},
      {"no password", archive(), std::nullopt, {"other.dat"}, ExtractFailure::WrongPassword},
      {"damaged data",
       dir_.path() / "damaged.zip",
       std::nullopt,
       {"other.dat"},
       ExtractFailure::Damaged},
      {"longer than declared",
       dir_.path() / "shorter.zip",
       std::nullopt,
       {"other.dat"},
       ExtractFailure::Damaged},
      {"shorter than declared",
       dir_.path() / "longer.zip",
       std::nullopt,
       {"other.dat"},
       ExtractFailure::Damaged},
      {"a compression not known",
       dir_.path() / "bzip2.zip",
       std::nullopt,
       {"other.dat"},
       ExtractFailure::Unsupported},
      {"not an archive", dir_.path() / "text.zip", std::nullopt, {"*"}, ExtractFailure::Damaged},
      {"no such archive", dir_.path() / "none.zip", std::nullopt, {"*"}, ExtractFailure::Missing},
      {"nothing taken", plain, std::nullopt, {"ver*.vel"}, ExtractFailure::NothingTaken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ExtractResult result = extract(c.archive, c.password, destination(), c.names);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_TRUE(result.written.empty());
    EXPECT_TRUE(file_names(destination()).empty());
  }
  const ExtractResult good = extract(archive(), password, destination(), {"*"});
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(good.failure, ExtractFailure::None);
  EXPECT_EQ(good.written, (std::vector<std::string>{"other.dat", "VELMOATU.EXE"}));
}

// An asked-for name that is a link in the archive is never made, and the extraction says so
// instead of passing over it.
TEST_F(ZipExtract, LinkEntryOfAnAskedNameFailsTheExtraction) {
  const fs::path odd = dir_.path() / "odd";
  fs::create_directories(odd);
  write_file(odd / "data.vel", "data");
  // A file of the test's own to point at, never one of the system's: see UnixLink.
  write_file(dir_.path() / "elsewhere.txt", "elsewhere");
  const UnixLink link(velmo::testing::tool_path(dir_.path() / "elsewhere.txt"),
                      odd / "VelmoAtu.exe");
  ASSERT_TRUE(link.made());
  make_zip(odd, archive(), "-y", "data.vel VelmoAtu.exe");
  for (const std::vector<std::string>& names :
       {std::vector<std::string>{"VelmoAtu.exe", "data.vel"},
        std::vector<std::string>{"velmo*.exe"}}) {
    SCOPED_TRACE(names.front());
    fs::remove_all(destination());
    fs::create_directories(destination());
    const ExtractResult result = extract(archive(), std::nullopt, destination(), names);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.failure, ExtractFailure::LinkEntry);
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination() / "VelmoAtu.exe")));
    // What came before it in the archive was written, and is told.
    EXPECT_EQ(std::set<std::string>(result.written.begin(), result.written.end()),
              file_names(destination()));
    EXPECT_EQ(read_file(dir_.path() / "elsewhere.txt"), "elsewhere");
  }
}

#ifndef _WIN32
// Watches a folder for files made in it, through the kernel's own notices.
class CreationWatch {
 public:
  explicit CreationWatch(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
  }
  ~CreationWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // The names made since the last call.
  std::vector<std::string> made() {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) names.emplace_back(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

 private:
  int fd_;
};
#endif

// A small package that expands beyond the free space is refused before anything is written,
// and one whose entry grows past its declared size is stopped there, before the disk fills.
TEST_F(ZipExtract, EntryLargerThanTheFreeSpaceIsRefusedBeforeAByteIsWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "the small file system is a tmpfs mount, Linux's";
#else
  velmo::testing::SmallFileSystem small(4 * 1024 * 1024);
  VELMO_REQUIRE_SMALL_FILE_SYSTEM(small);
  write_file(source() / "zeros.bin", std::string(16 * 1024 * 1024, '\0'));
  make_zip(source(), archive(), "-9", "zeros.bin");
  ASSERT_LT(fs::file_size(archive()), 100 * 1024u);

  CreationWatch watch(small.path());
  ASSERT_TRUE(watch.ok());
  const ExtractResult refused = extract(archive(), std::nullopt, small.path(), {"zeros.bin"});
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure, ExtractFailure::DiskFull);
  EXPECT_EQ(watch.made(), std::vector<std::string>{}) << "a file was made before the refusal";
  EXPECT_TRUE(file_names(small.path()).empty());

  // Declaring a size that fits does not get it past: it is damaged as soon as it grows past
  // what it declared, long before the disk is full.
  std::string lying = read_file(archive());
  declare_size(lying, 1024 * 1024);
  write_file(archive(), lying);
  const auto free_before = fs::space(small.path()).available;
  const ExtractResult stopped = extract(archive(), std::nullopt, small.path(), {"zeros.bin"});
  EXPECT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.failure, ExtractFailure::Damaged);
  EXPECT_TRUE(file_names(small.path()).empty());
  EXPECT_EQ(fs::space(small.path()).available, free_before);

  // What fits is written.
  write_file(source() / "small.bin", std::string(1024 * 1024, '\0'));
  make_zip(source(), archive(), "-9", "small.bin");
  EXPECT_TRUE(extract(archive(), std::nullopt, small.path(), {"small.bin"}));
#endif
}

TEST_F(ZipExtract, FullOrReadOnlyFolderTellsWhy) {
#ifdef _WIN32
  GTEST_SKIP() << "the small file system is a tmpfs mount, Linux's";
#else
  velmo::testing::SmallFileSystem small(2 * 1024 * 1024);
  VELMO_REQUIRE_SMALL_FILE_SYSTEM(small);
  make_package();
  // Another program has left too little room.
  const auto room = fs::space(small.path()).available;
  write_file(small.path() / "filler", std::string(room - 40 * 1024, 'f'));
  const ExtractResult full = extract(archive(), std::nullopt, small.path(), {"other.dat"});
  EXPECT_EQ(full.failure, ExtractFailure::DiskFull);
  EXPECT_EQ(file_names(small.path()), std::set<std::string>{"filler"});

  fs::remove(small.path() / "filler");
  ASSERT_TRUE(small.make_read_only());
  const ExtractResult read_only = extract(archive(), std::nullopt, small.path(), {"other.dat"});
  EXPECT_EQ(read_only.failure, ExtractFailure::NotWritable);
#endif
}

// Where only encrypted entries are taken, a plain one is refused: libzip reads an entry that
// needs no password whatever password it is given.
TEST_F(ZipExtract, PlainEntryIsRefusedWhereOnlyEncryptedOnesAreTaken) {
  const fs::path encrypted = dir_.path() / "encrypted.zip";
  make_zip(source(), archive(), "", "other.dat");
  make_zip(source(), encrypted, "-P secret", "other.dat");
  const ExtractOptions only_encrypted{"secret", {}, {}, false, true};

  const ExtractResult refused =
      extract(ReadOnlyFile::open(archive()), destination(), {"other.dat"}, only_encrypted);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure, ExtractFailure::NotEncrypted);
  EXPECT_TRUE(file_names(destination()).empty());

  EXPECT_TRUE(extract(ReadOnlyFile::open(encrypted), destination(), {"other.dat"}, only_encrypted));
  EXPECT_TRUE(read_file(destination() / "other.dat") == other_content());
  // Without the option a plain entry is taken as ever.
  EXPECT_TRUE(extract(archive(), "secret", destination(), {"other.dat"}));
}

// Entries that share bytes are refused before anything is written, as Info-ZIP unzip refuses
// them: forty records pointing at one entry would have it written forty times, and an entry
// that holds another's local header and data would write both.
TEST_F(ZipExtract, EntriesThatShareBytesAreRefused) {
  make_zip(source(), archive(), "-0", "other.dat");
  const std::string single = read_file(archive());
  const ZipParts one = velmo::testing::zip_parts(single);
  ZipParts forty = one;
  forty.records.assign(40, one.records.front());

  // "nested.bin" holds the local header and data of "other.dat", which a record of its own
  // points at.
  const fs::path nesting = dir_.path() / "nesting";
  fs::create_directories(nesting);
  write_file(nesting / "nested.bin", one.entries);
  const fs::path nested_archive = dir_.path() / "nested.zip";
  make_zip(nesting, nested_archive, "-0", "nested.bin");
  ZipParts nested = velmo::testing::zip_parts(read_file(nested_archive));
  std::string inner_record = one.records.front();
  velmo::testing::point_at(inner_record,
                           static_cast<std::uint32_t>(velmo::testing::data_offset(nested, 0)));
  nested.records.push_back(inner_record);

  // Archives whose entries lie apart, zip's ZIP64 records and data descriptors among them.
  make_zip(source(), dir_.path() / "zip64.zip", "-fz -r", "VELMOATU.EXE sub other.dat");
  ASSERT_EQ(run_command("cd " + quoted(source()) + " && zip -q -X - - < other.dat > " +
                        quoted(dir_.path() / "streamed.zip")),
            0);

  struct Case {
    const char* label;
    std::string bytes;
    std::vector<std::string> names;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"forty records, one entry", velmo::testing::zip_from_parts(forty), {"other.dat"}, false},
      {"an entry inside another", velmo::testing::zip_from_parts(nested), {"other.dat"}, false},
      {"the same entry once", velmo::testing::zip_from_parts(one), {"other.dat"}, true},
      {"the nesting entry alone", read_file(nested_archive), {"nested.bin"}, true},
      {"ZIP64", read_file(dir_.path() / "zip64.zip"), {"*"}, true},
      {"streamed", read_file(dir_.path() / "streamed.zip"), {"-"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(destination());
    fs::create_directories(destination());
    write_file(archive(), c.bytes);
    const ExtractResult result = extract(archive(), std::nullopt, destination(), c.names);
    EXPECT_EQ(result.ok(), c.taken);
    if (c.taken) {
      EXPECT_FALSE(file_names(destination()).empty());
    } else {
      EXPECT_EQ(result.failure, ExtractFailure::Damaged);
      EXPECT_TRUE(file_names(destination()).empty());
    }
  }
}

// A stored name is found whether a Windows tool wrote it in the console code page or a Linux
// tool in UTF-8, flagged as such or not; an exact name gives the name as asked, a pattern the
// stored name in the console code page.
TEST_F(ZipExtract, NamesInTheConsoleCodePageOrInUtf8AreFound) {
  const std::string asked = "ve18050\x82.zip";  // "e" with an acute accent in CP850
  const fs::path named = dir_.path() / "named";
  fs::create_directories(named);
  // Made by the shell, so that the names on disk are these very bytes under Wine too.
  ASSERT_EQ(run_command("cd " + quoted(named) + " && printf 'console code page' > '" + asked +
                        "' && printf UTF-8 > 've18050\xC3\xA9.zip'"),
            0);
  make_zip(named, dir_.path() / "oem.zip", "", "'ve18050\x82.zip'");
  make_zip(named, dir_.path() / "utf8.zip", "", "'ve18050\xC3\xA9.zip'");
  write_file(dir_.path() / "flagged.zip",
             velmo::testing::flag_names_as_utf8(read_file(dir_.path() / "utf8.zip")));

  for (const auto& [archive_name, content] :
       {std::pair{"oem.zip", "console code page"}, std::pair{"utf8.zip", "UTF-8"},
        std::pair{"flagged.zip", "UTF-8"}}) {
    SCOPED_TRACE(archive_name);
    for (const std::string& name : {asked, std::string("VE18050?.ZIP")}) {
      fs::remove_all(destination());
      fs::create_directories(destination());
      const ExtractResult result =
          extract(dir_.path() / archive_name, std::nullopt, destination(), {name});
      ASSERT_TRUE(result.ok()) << name;
      EXPECT_EQ(result.written, std::vector<std::string>{asked}) << name;
      EXPECT_EQ(read_file(destination() / path_from_console(asked)), content) << name;
    }
  }
}

TEST(EntryLastPart, DropsFolderPartsOfEitherSlash) {
  EXPECT_EQ(entry_last_part("a/b/c.txt"), "c.txt");
  EXPECT_EQ(entry_last_part("a\\b\\c.txt"), "c.txt");
  EXPECT_EQ(entry_last_part("dir/"), "");
  EXPECT_EQ(entry_last_part("plain"), "plain");
}

// An archive opened once is read from that open file to its end: a file renamed over its name,
// or bytes appended, change nothing of what comes out. The files written can be kept open and
// read back so, and a runnable one gets its permission through the file, not its name.
TEST_F(ZipExtract, ReadsTheOpenFileAndKeepsWhatItWritesOpen) {
  make_package();
  const ReadOnlyFile opened = ReadOnlyFile::open(archive());
  ASSERT_TRUE(opened);
  const std::uint64_t size = opened.size();
  const fs::path other = dir_.path() / "other.zip";
  make_zip(source(), other, "", "other.dat");
  // Windows keeps the name of an open file from a rename; bytes appended reach it all the same.
  std::error_code name_kept;
  fs::rename(other, archive(), name_kept);
#ifndef _WIN32
  ASSERT_FALSE(name_kept) << name_kept.message();
#endif
  std::ofstream(archive(), std::ios::binary | std::ios::app) << "appended";

  ExtractResult result = extract(opened, destination(), {"VelmoAtu.exe", "ver180503.vel"},
                                 {std::nullopt, {}, {"ver180503.vel"}, true});
  ASSERT_TRUE(result);
  EXPECT_EQ(opened.size(), size);
  EXPECT_EQ(read_file(destination() / "VelmoAtu.exe"), "update program");
#ifndef _WIN32
  // Windows has no execute permission to give.
  EXPECT_NE(fs::status(destination() / "ver180503.vel").permissions() & fs::perms::others_exec,
            fs::perms::none);
#endif

  // Kept open: read back from the file written, whatever is put under its name afterwards.
  fs::remove(destination() / "ver180503.vel");
  write_file(destination() / "ver180503.vel", "replaced");
  const ReadOnlyFile kept = result.take_file("ver180503.vel");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept.read_all(), kData);
  EXPECT_FALSE(result.take_file("other.dat"));
}

// What is no ordinary file is not read, and never waited for.
TEST_F(ZipExtract, NoOrdinaryFileIsReadAsAnArchive) {
  const fs::path folder = dir_.path() / "folder.zip";
  fs::create_directory(folder);
  std::vector<std::pair<fs::path, ExtractFailure>> cases = {
      {dir_.path() / "none.zip", ExtractFailure::Missing}, {folder, ExtractFailure::Unreadable}};
#ifndef _WIN32
  // FIFOs and devices are POSIX's.
  const fs::path fifo = dir_.path() / "fifo.zip", zero = dir_.path() / "zero.zip";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", zero);
  cases.emplace_back(fifo, ExtractFailure::Unreadable);
  cases.emplace_back(zero, ExtractFailure::Unreadable);
#endif
  for (const auto& [path, failure] : cases) {
    const ExtractResult result = extract(path, std::nullopt, destination(), {"*"});
    EXPECT_FALSE(result) << path;
    EXPECT_EQ(result.failure, failure) << path;
  }
}

}  // namespace
}  // namespace velmo::platform
