// File services: listing and deleting by pattern, text files with the end-of-file byte,
// file stamps in local time, and names found without regard to letter case.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <tuple>

#include "platform/open_file.h"
#include "support/test_support.h"

namespace velmo::platform {
namespace {
namespace fs = std::filesystem;
using velmo::testing::InFolder;
using velmo::testing::read_file;
using velmo::testing::TempDir;
using velmo::testing::write_file;
using Names = std::vector<std::string>;

class FolderOfPackages : public ::testing::Test {
 protected:
  FolderOfPackages() : in_(dir_.path()) {
    for (const char* name : {"ve180503.zip", "VE180504.ZIP", "ve.zip", "ver180503.vel",
                             "ve180503.windows", "ve170101.windows", "velmo.ini", "VelmoAtu.exe"}) {
      write_file(name, name);
    }
    fs::create_directory("ve_folder.zip");
    fs::create_directory("elsewhere");
    write_file("elsewhere/ve999999.zip", "kept");
#ifdef _WIN32
    // Windows lets only some users make links, and Wine lets none.
    std::error_code no_links;
    fs::create_directory_symlink("elsewhere", "ve_dirlink.zip", no_links);
    if (!no_links) fs::create_symlink("elsewhere/ve999999.zip", "ve_filelink.zip", no_links);
    links_ = !no_links;
#else
    fs::create_directory_symlink("elsewhere", "ve_dirlink.zip");
    fs::create_symlink("elsewhere/ve999999.zip", "ve_filelink.zip");
#endif
  }
  // With the link to a file among the names, where there is one.
  Names with_link(Names names) const {
    if (links_) names.push_back("ve_filelink.zip");
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir dir_;
  InFolder in_;
  bool links_ = true;
};

TEST_F(FolderOfPackages, ListsOrdinaryFilesMatchingThePattern) {
#ifdef _WIN32
  // Windows' file systems do not tell names apart by letter case, and neither does the match.
  const Names zips = with_link({"VE180504.ZIP", "ve.zip", "ve180503.zip"});
  const std::vector<std::pair<std::string, Names>> cases = {
      {"ve*.zip", zips},
      {"VE*.ZIP", zips},
      {"ve*.windows", {"ve170101.windows", "ve180503.windows"}},
      {"ver*.vel", {"ver180503.vel"}},
      {"VelmoAtu.exe", {"VelmoAtu.exe"}},
      {"velmoatu.exe", {"VelmoAtu.exe"}},
      {"ve??????.zip", {"VE180504.ZIP", "ve180503.zip"}},
      {"*.ini", {"velmo.ini"}},
      {"", {}},
  };
#else
  const std::vector<std::pair<std::string, Names>> cases = {
      {"ve*.zip", {"ve.zip", "ve180503.zip", "ve_filelink.zip"}},
      {"VE*.ZIP", {"VE180504.ZIP"}},
      {"ve*.windows", {"ve170101.windows", "ve180503.windows"}},
      {"ver*.vel", {"ver180503.vel"}},
      {"VelmoAtu.exe", {"VelmoAtu.exe"}},
      {"velmoatu.exe", {}},
      {"ve??????.zip", {"ve180503.zip"}},
      {"*.ini", {"velmo.ini"}},
      {"", {}},
  };
#endif
  for (const auto& [pattern, expected] : cases) {
    EXPECT_EQ(list_matching(pattern), expected) << pattern;
  }
  const Names all = list_matching("*");
  EXPECT_EQ(all.size(), links_ ? 9u : 8u);
  EXPECT_EQ(std::count(all.begin(), all.end(), "ve_folder.zip"), 0);
}

TEST_F(FolderOfPackages, DeletesMatchingFilesButNeverFolders) {
  delete_matching("ve*.zip");
  EXPECT_TRUE(list_matching("ve*.zip").empty());
#ifdef _WIN32
  EXPECT_TRUE(list_matching("VE*.ZIP").empty());  // the same names, letter case aside
  const std::size_t left = 5;
  const std::vector<std::string> elsewhere = {"",      "elsewhere/*", "../*", "/*", "elsewhere\\*",
                                              "..\\*", "C:*"};
#else
  EXPECT_EQ(list_matching("VE*.ZIP"), Names{"VE180504.ZIP"});
  const std::size_t left = 6;
  const std::vector<std::string> elsewhere = {"", "elsewhere/*", "../*", "/*"};
#endif
  EXPECT_TRUE(fs::is_directory("ve_folder.zip"));
  if (links_) {
    EXPECT_TRUE(fs::is_symlink("ve_dirlink.zip"));
    EXPECT_FALSE(fs::exists(fs::symlink_status("ve_filelink.zip")));
  }
  EXPECT_EQ(read_file("elsewhere/ve999999.zip"), "kept");  // only the link went

  for (const std::string& pattern : elsewhere) delete_matching(pattern);
  EXPECT_TRUE(fs::exists("elsewhere/ve999999.zip"));
  EXPECT_EQ(list_matching("*").size(), left);

  delete_matching("*");
  EXPECT_TRUE(list_matching("*").empty());
  EXPECT_TRUE(fs::is_directory("ve_folder.zip"));
  EXPECT_TRUE(fs::is_directory("elsewhere"));
}

TEST(Files, ExistenceAndDeletion) {
  TempDir dir;
  const fs::path file = dir.path() / "file", folder = dir.path() / "folder";
  write_file(file, "");
  fs::create_directory(folder);
  EXPECT_TRUE(file_exists(file));
  EXPECT_FALSE(file_exists(folder));
  EXPECT_TRUE(folder_exists(folder));
  EXPECT_FALSE(folder_exists(file));
  EXPECT_FALSE(file_exists(dir.path() / "missing"));

  EXPECT_TRUE(delete_file(file));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(delete_file(file));  // already gone is no error
  EXPECT_FALSE(delete_file(folder));
  EXPECT_TRUE(fs::is_directory(folder));
}

// What cannot be read reads as nothing, and the read never waits: a folder, a FIFO with no
// writer, a file without read permission, and a file whose read fails with an I/O error
// (/proc/self/mem at offset 0). The reason is the failed call's errno, none for what is no
// ordinary file.
TEST(TextFiles, WhatCannotBeReadReadsAsNothingWithoutWaiting) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs, /proc and permission bits are POSIX's";
#else
  TempDir dir;
  const fs::path folder = dir.path() / "folder", fifo = dir.path() / "fifo",
                 locked = dir.path() / "locked", broken = dir.path() / "broken";
  fs::create_directory(folder);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write_file(locked, "secret");
  ::chmod(locked.c_str(), 0);
  fs::create_symlink("/proc/self/mem", broken);

  std::vector<std::pair<fs::path, int>> unreadable = {{folder, 0}, {fifo, 0}, {broken, EIO}};
  if (::geteuid() != 0) unreadable.emplace_back(locked, EACCES);  // root reads it all the same
  for (const auto& [path, reason] : unreadable) {
    auto read = std::async(std::launch::async, [path = path] {
      int error = -1;
      auto whole = read_whole_file(path, &error);
      return std::make_tuple(whole, read_text_file(path), error);
    });
    while (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Give the blocked open a writer, so that the test ends.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << path << ": the read waits";
    }
    const auto [whole, text, error] = read.get();
    EXPECT_FALSE(whole.has_value()) << path;
    EXPECT_EQ(text, "") << path;
    EXPECT_EQ(error, reason) << path;
  }
#endif
}

// A log line goes only to an ordinary file of that name, made when missing: never through a
// link, never into a FIFO (which would wait for a reader), a device or a folder.
TEST(AppendToFile, OnlyAnOrdinaryFileTakesTheLine) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs and /dev/zero are POSIX's";
#else
  TempDir dir;
  const fs::path target = dir.path() / "elsewhere", link = dir.path() / "link",
                 fifo = dir.path() / "fifo", zero = dir.path() / "zero",
                 folder = dir.path() / "folder", log = dir.path() / "sql1.log";
  write_file(target, "kept\n");
  fs::create_symlink(target, link);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", zero);
  fs::create_directory(folder);
  for (const auto& path : {link, fifo, zero, folder}) {
    EXPECT_FALSE(append_to_file(path, "line\n")) << path;
  }
  EXPECT_EQ(read_file(target), "kept\n");

  EXPECT_TRUE(append_to_file(log, "one\n"));
  EXPECT_TRUE(append_to_file(log, "two\n"));
  EXPECT_EQ(read_file(log), "one\ntwo\n");
#endif
}

// Only the bytes the file held when it was opened are read, however it grows meanwhile.
TEST(TextFiles, ReadingStopsAtTheSizeWhenOpened) {
  TempDir dir;
  const fs::path path = dir.path() / "velmo.ini";
  write_file(path, "0123456789");
  const ReadOnlyFile opened = ReadOnlyFile::open(path);
  ASSERT_TRUE(opened);
  std::ofstream(path, std::ios::binary | std::ios::app) << "more";
  EXPECT_EQ(opened.read_all(), "0123456789");
  EXPECT_FALSE(opened.unchanged());
  EXPECT_EQ(read_whole_file(path), "0123456789more");
}

TEST(TextFiles, EndOfFileByteIsAddedOnWriteAndOneDroppedOnRead) {
  TempDir dir;
  const fs::path path = dir.path() / "velmo.ini";
  const std::string content("scrambled\0\x1A bytes", 18);
  ASSERT_TRUE(write_text_file(path, content));
  EXPECT_EQ(read_file(path), content + '\x1A');
  EXPECT_EQ(read_text_file(path), content);
  EXPECT_EQ(read_whole_file(path), content + '\x1A');

  ASSERT_TRUE(write_text_file(path, "second"));  // replaces
  EXPECT_EQ(read_file(path), "second\x1A");

  const std::vector<std::pair<std::string, std::string>> reads = {
      {"abc", "abc"}, {"abc\x1A", "abc"}, {"abc\x1A\x1A", "abc\x1A"}, {"\x1A", ""}, {"", ""}};
  for (const auto& [on_disk, text] : reads) {
    write_file(path, on_disk);
    EXPECT_EQ(read_text_file(path), text) << on_disk.size();
  }

  EXPECT_EQ(read_text_file(dir.path() / "missing"), "");
  int missing = 0;
  EXPECT_FALSE(read_whole_file(dir.path() / "missing", &missing).has_value());
  EXPECT_EQ(missing, ENOENT);
  // A failed write tells why, as the system gave it.
  int error = 0;
  EXPECT_FALSE(write_text_file(dir.path() / "no folder" / "velmo.ini", "x", &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(write_text_file(dir.path(), "x", &error));
  EXPECT_EQ(error, EISDIR);
  // Only the file itself is there: no temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

class FileStamps : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "Windows gives a file's time in its own time zone, which TZ does not set";
#else
    const char* tz = std::getenv("TZ");
    saved_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    velmo::testing::set_environment("TZ", "<-03>3");  // three hours behind UTC, no summer time
#endif
  }
  void TearDown() override {
#ifndef _WIN32
    velmo::testing::set_environment("TZ", saved_tz_);
    tzset();
#endif
  }
  std::optional<std::string> saved_tz_;
};

TEST_F(FileStamps, LastWriteInLocalTimeAndSize) {
  TempDir dir;
  const fs::path path = dir.path() / "vcolinux";
  const struct {
    std::time_t utc;
    FileStamp expected;
  } cases[] = {
      {1525356309, {2018, 5, 3, "11:05:09", 0}},  // 2018-05-03 14:05:09 UTC
      {1525311000, {2018, 5, 2, "22:30:00", 0}},  // 2018-05-03 01:30:00 UTC: the day before
  };
  for (const auto& c : cases) {
    write_file(path, "");
#ifndef _WIN32
    timespec times[2] = {{c.utc, 0}, {c.utc, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
#endif
    auto stamp = file_stamp(path);
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(stamp->year, c.expected.year);
    EXPECT_EQ(stamp->month, c.expected.month);
    EXPECT_EQ(stamp->day, c.expected.day);
    EXPECT_EQ(stamp->time_hhmmss, c.expected.time_hhmmss);
    EXPECT_EQ(stamp->size, 0u);
  }
  write_file(path, std::string(12345, 'v'));
  EXPECT_EQ(file_stamp(path)->size, 12345u);
  EXPECT_FALSE(file_stamp(dir.path() / "missing").has_value());
  EXPECT_FALSE(file_stamp(dir.path()).has_value());
}

TEST(FindIgnoringCase, GivesTheActualNameOfAFile) {
  TempDir dir;
  write_file(dir.path() / "VCOLINUX", "");
  fs::create_directory(dir.path() / "Velmo005");
  EXPECT_EQ(find_ignoring_case(dir.path(), "vcolinux"), "VCOLINUX");
#ifndef _WIN32
  // Two names that differ in letter case only are two files on POSIX file systems alone.
  write_file(dir.path() / "Rorazevi.exe", "");
  write_file(dir.path() / "rorazevi.exe", "");
  EXPECT_EQ(find_ignoring_case(dir.path(), "rorazevi.exe"), "rorazevi.exe");
  EXPECT_EQ(find_ignoring_case(dir.path(), "RORAZEVI.EXE"), "Rorazevi.exe");
#endif
  EXPECT_FALSE(find_ignoring_case(dir.path(), "velmo005").has_value());  // a folder
  EXPECT_FALSE(find_ignoring_case(dir.path(), "vcolinu").has_value());
}

TEST(CurrentFolder, IsTheProcessFolder) {
  TempDir dir;
  InFolder in(dir.path());
  EXPECT_EQ(fs::canonical(current_folder()), fs::canonical(dir.path()));
}

}  // namespace
}  // namespace velmo::platform
