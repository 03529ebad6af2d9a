// Helpers shared by the test programs: scratch folders, the throw-away database servers
// that scripts/dbservers starts, and the engines every data test runs on.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmo::testing {

enum class Engine { PostgreSQL, MariaDB };
std::string engine_name(Engine engine);
// Both engines, for INSTANTIATE_TEST_SUITE_P(..., ::testing::ValuesIn(velmo::testing::engines())).
std::vector<Engine> engines();
// The engine's name as the name of a test instance.
inline std::string engine_test_name(const ::testing::TestParamInfo<Engine>& info) {
  return engine_name(info.param);
}

// A suffix that no other call in any test process running now gives, for names of scratch
// folders and databases.
std::string unique_suffix();

// Sets the environment variable `name` for this process, or removes it when `value` is none.
void set_environment(const char* name, const std::optional<std::string>& value);

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Switches the current folder for a scope; the launcher works in its current folder.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder);
  ~InFolder();

 private:
  std::filesystem::path previous_;
};

// A database made fresh for one test on a throw-away server and dropped at the end.
// When the servers are not running the test is skipped, unless VELMO_REQUIRE_DB is set
// (CI), where it fails instead.
class TestDatabase {
 public:
  explicit TestDatabase(Engine engine);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  bool available() const { return available_; }
  Engine engine() const { return engine_; }
  const std::string& name() const { return name_; }
  // The driver's type code (4 PostgreSQL, 3 MySQL) and velmo.ini type letter ("P"/"M").
  int type_code() const;
  std::string type_letter() const;
  std::string host() const { return "127.0.0.1"; }
  std::string user() const;
  std::string password() const;
  // "HST=127.0.0.1;DTB=<name>;UID=<user>;PWD=<password>"
  std::string connection_string() const;
  // Runs SQL through the engine's command-line client (psql / mariadb) as the test user,
  // returning what it printed (tab-separated rows, no headers).
  std::string sql(const std::string& statements) const;

 private:
  Engine engine_;
  std::string name_;
  bool available_ = false;
};

// A session of the engine's own command-line client (psql / mariadb) that stays open, as another
// program on the database keeps one (a backup, a long report): statements go in as the test
// sends them, and what its transaction holds stays held until it ends or the session closes.
class ClientSession {
 public:
  explicit ClientSession(const TestDatabase& db);
  ~ClientSession();  // ends the session (an open transaction is rolled back)
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  // Sends `statements`, then waits until the session has run them: true when it did within
  // `limit_seconds`, without an error.
  bool run(const std::string& statements, int limit_seconds = 60);
  // Everything the client printed so far.
  std::string output() const;

 private:
  TempDir dir_;
  FILE* in_ = nullptr;
  int marks_ = 0;
};

// Waits until a session of the test database is seen waiting for a table lock (when
// `statement` is given, only one whose statement begins with it: "ALTER TABLE"). False when
// none was seen within `limit_seconds`, or once `gone` says the session to wait for has ended.
bool seen_waiting_for_table_lock(const TestDatabase& db, const std::string& statement = "",
                                 const std::function<bool()>& gone = {}, int limit_seconds = 60);

// Call at the top of a data test: skips or fails when the servers are not there.
#define VELMO_REQUIRE_DATABASE(db)                                                       \
  do {                                                                                   \
    if (!(db).available()) {                                                             \
      if (std::getenv("VELMO_REQUIRE_DB")) FAIL() << "database servers are not running"; \
      GTEST_SKIP() << "database servers are not running (scripts/dbservers start)";      \
    }                                                                                    \
  } while (0)

// A small file system (tmpfs) mounted for a scope over `where` (a fresh folder when empty), so
// that a test can fill it or make it read-only. Mounting needs root; `mounted()` is false
// otherwise, and the test should skip.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(std::size_t bytes, std::filesystem::path where = {});
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return path_; }
  // Remounts it read-only; what is in it stays readable.
  bool make_read_only();
  // Remounts it with no inode to spare, as a disk with free bytes and no free inode: no file
  // can be made in it until one is removed.
  bool use_up_inodes();

 private:
  TempDir dir_;
  std::filesystem::path path_;
  bool mounted_ = false;
};

#define VELMO_REQUIRE_SMALL_FILE_SYSTEM(fs)                                         \
  do {                                                                              \
    if (!(fs).mounted()) GTEST_SKIP() << "mounting a small file system needs root"; \
  } while (0)

// Writes `bytes` to `path` exactly.
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
// The names of the entries of `folder`.
std::set<std::string> file_names(const std::filesystem::path& folder);
// Runs a shell command line, returns its exit status; output goes to the test's output. Built
// for Windows and run under Wine, the tests run it with the Linux shell all the same.
int run_command(const std::string& command_line);
// `path` as the shell and the tools of run_command see it: under Wine, its Linux path.
std::string tool_path(const std::filesystem::path& path);
// Whether Info-ZIP's unzip finds `wrong_password` wrong for `zip` at the check that traditional
// ZIP encryption makes. That check is one byte of each entry's random header, so about one wrong
// password in 256 passes it and the entry then reads as damaged data: a test of the wrong
// password makes its archive again until this holds.
bool zip_refuses_password(const std::filesystem::path& zip, const std::string& wrong_password);
// Runs a shell command line and returns what it printed on standard output.
std::string command_output(const std::string& command_line);
// `text` as one single-quoted word of a shell command line.
std::string shell_quoted(const std::string& text);

}  // namespace velmo::testing
