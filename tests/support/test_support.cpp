/*
 * Gives the data tests their databases by running the engines' command-line clients through the
 * shell, with the server and user taken from environment variables. A test database is created,
 * queried and dropped by short-lived clients, one for each call, while a client session keeps one
 * client open and follows its progress in an output file. Waiting, for a statement's end or for a
 * lock, is done by polling up to a time limit. Small tmpfs mounts serve the tests of full or
 * read-only disks.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace velmo::testing {
namespace fs = std::filesystem;

std::string engine_name(Engine engine) {
  return engine == Engine::PostgreSQL ? "PostgreSQL" : "MariaDB";
}

std::vector<Engine> engines() { return {Engine::PostgreSQL, Engine::MariaDB}; }

namespace {

// A variable that is set but empty counts as set, so the fallback is not used.
std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// Runs a command with stdin from `input`, returning its standard output.
std::string capture(const std::string& command, const std::string& input) {
  // popen opens a pipe one way only, so the input goes through a file and the pipe carries the
  // output. The client's error messages come back in the same text.
  fs::path in = fs::temp_directory_path() / ("velmo_sql_" + unique_suffix());
  write_file(in, input);
  std::string out;
  FILE* pipe = popen((command + " < '" + in.string() + "' 2>&1").c_str(), "r");
  if (pipe) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  fs::remove(in);
  return out;
}

// psql gets no port here and takes it from PGPORT itself, while mariadb is given its port
// outright. --no-defaults has to be mariadb's first option. An empty `database` makes mariadb
// connect without choosing one.
std::string client_command(Engine engine, const std::string& database) {
  if (engine == Engine::PostgreSQL) {
    return "PGPASSWORD='" + env_or("VELMO_TEST_DB_PASSWORD", "") +
           "' psql -X -q -A -t -F '\t' -v ON_ERROR_STOP=1 -h 127.0.0.1 -U " +
           env_or("VELMO_TEST_DB_USER", "velmo") + " -d " + database;
  }
  return "mariadb --no-defaults -N -B -h 127.0.0.1 -P " + env_or("MYSQL_TCP_PORT", "3306") +
         " -u " + env_or("VELMO_TEST_DB_USER", "velmo") + " -p'" +
         env_or("VELMO_TEST_DB_PASSWORD", "") + "' " + database;
}

}  // namespace

SmallFileSystem::SmallFileSystem(std::size_t bytes, fs::path where)
    : path_(where.empty() ? dir_.path() : std::move(where)) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  mounted_ = ::mount("velmo-test", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
  // A detaching unmount succeeds even while a file in it is still open. It runs before dir_ is
  // destroyed, so the folder beneath is uncovered when it is removed.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

bool SmallFileSystem::make_read_only() {
  return mounted_ &&
         ::mount("velmo-test", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool SmallFileSystem::use_up_inodes() {
  struct statvfs counts {};
  if (!mounted_ || ::statvfs(path_.c_str(), &counts) != 0) return false;
  // The new limit is the number of inodes in use: with 1000 in all and 990 free it becomes 10,
  // which leaves none. The root folder takes one, so the limit is not 0, which tmpfs reads as no
  // limit.
  const std::string options = "nr_inodes=" + std::to_string(counts.f_files - counts.f_ffree);
  return ::mount("velmo-test", path_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
}

// Short enough for velmo.ini, which holds database names of at most 20 characters.
TestDatabase::TestDatabase(Engine engine) : engine_(engine), name_("vt" + unique_suffix()) {
  const bool servers = std::getenv(engine == Engine::PostgreSQL ? "PGPORT" : "MYSQL_TCP_PORT") &&
                       std::getenv("VELMO_TEST_DB_USER");
  // available_ stays false, so the destructor sends no DROP either.
  if (!servers) return;
  const std::string admin_db = engine == Engine::PostgreSQL ? "postgres" : "";
  capture(client_command(engine, admin_db), "CREATE DATABASE " + name_ + ";\n");
  available_ = sql("SELECT 1;\n").find('1') != std::string::npos;
}

TestDatabase::~TestDatabase() {
  if (!available_) return;
  const std::string admin_db = engine_ == Engine::PostgreSQL ? "postgres" : "";
  // PostgreSQL refuses to drop a database that has sessions on it; FORCE ends those a test left
  // open. The command is sent from another database because a session cannot drop its own.
  const std::string drop = engine_ == Engine::PostgreSQL
                               ? "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE);\n"
                               : "DROP DATABASE IF EXISTS " + name_ + ";\n";
  capture(client_command(engine_, admin_db), drop);
}

int TestDatabase::type_code() const { return engine_ == Engine::PostgreSQL ? 4 : 3; }
std::string TestDatabase::type_letter() const { return engine_ == Engine::PostgreSQL ? "P" : "M"; }
std::string TestDatabase::user() const { return env_or("VELMO_TEST_DB_USER", "velmo"); }
std::string TestDatabase::password() const { return env_or("VELMO_TEST_DB_PASSWORD", ""); }

std::string TestDatabase::connection_string() const {
  return "HST=" + host() + ";DTB=" + name_ + ";UID=" + user() + ";PWD=" + password();
}

// Each call is a session of its own, so an open transaction or a temporary table does not last
// until the next call.
std::string TestDatabase::sql(const std::string& statements) const {
  return capture(client_command(engine_, name_), statements);
}

ClientSession::ClientSession(const TestDatabase& db) {
  // Unbuffered, so that each result shows in the output as soon as it is there.
  std::string command = client_command(db.engine(), db.name());
  if (db.engine() == Engine::MariaDB) command += " -n";
  in_ = popen((command + " > '" + (dir_.path() / "out").string() + "' 2>&1").c_str(), "w");
}

ClientSession::~ClientSession() {
  // Closing the pipe ends the client's input, and pclose waits for it to exit before dir_, which
  // holds its output file, is removed.
  if (in_) pclose(in_);
}

bool ClientSession::run(const std::string& statements, int limit_seconds) {
  if (!in_) return false;
  // The client works through its input in order, so the mark is printed only after the statements
  // have run. Its number keeps the mark of an earlier call from being taken for this one.
  const std::string mark = "velmo-mark-" + std::to_string(++marks_);
  const std::string text = statements + "\nSELECT '" + mark + "';\n";
  if (std::fwrite(text.data(), 1, text.size(), in_) != text.size() || std::fflush(in_) != 0) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string out = output();
    if (out.find("ERROR") != std::string::npos) return false;
    if (out.find(mark) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string ClientSession::output() const { return read_file(dir_.path() / "out"); }

bool seen_waiting_for_table_lock(const TestDatabase& db, const std::string& statement,
                                 const std::function<bool()>& gone, int limit_seconds) {
  // A statement mentions no quote or percent sign here; it goes into a LIKE pattern as it is.
  const std::string query =
      db.engine() == Engine::PostgreSQL
          ? "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
            "AND wait_event_type = 'Lock' AND query LIKE '" +
                statement + "%';"
          : "SELECT count(*) FROM information_schema.PROCESSLIST WHERE DB = DATABASE() "
            "AND STATE LIKE 'Waiting for table%' AND INFO LIKE '%" +
                statement + "%';";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  // `gone` is tested for being set first, since calling an empty std::function throws.
  while (std::chrono::steady_clock::now() < until && !(gone && gone())) {
    // An error message instead of a count reads as 0, so the loop simply asks again.
    if (std::atoi(db.sql(query).c_str()) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string command_output(const std::string& command_line) {
  std::string out;
  // When the shell cannot be started the result is empty; the command's exit status is dropped.
  if (FILE* pipe = popen(command_line.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

}  // namespace velmo::testing
