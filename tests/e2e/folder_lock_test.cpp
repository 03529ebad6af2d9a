// One launcher at a time in a product folder: a second one started meanwhile waits, telling the
// operator why, and then goes on as any run would. The hold lasts while the update executable
// runs, also when the launcher that started it was killed outright.
#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"

namespace velmo::testing {
namespace {

using Names = std::set<std::string>;

constexpr const char* kWaiting = "Espere, atualizacao em andamento em outra estacao...";
constexpr const char* kUnpacking = "Espere, Descompactando ve180503.windows";
const std::string kLockFile(platform::kFolderLockName);

class TwoLaunchers : public ::testing::TestWithParam<Engine> {
 protected:
  TwoLaunchers() : db_(GetParam()), folder_(db_) {}
  void SetUp() override {
    VELMO_REQUIRE_DATABASE(db_);
    std::string message;
    ASSERT_TRUE(folder_.install(&message)) << message;
    baseline_ = folder_.names();
  }

  // A package whose update executable notes its start and end in "log" and holds on until the
  // test makes "release": the test, not the clock, decides when an update ends.
  void place_package() const {
    const std::string record = shell_quoted(record_.path().string());
    const std::string update =
        "#!/bin/sh\n"
        "echo \"start $$\" >> " +
        record +
        "/log\n"
        "echo $$ > " +
        record +
        "/pid\n"
        "touch " +
        record +
        "/running\n"
        "while [ ! -e " +
        record +
        "/release ]; do sleep 0.02; done\n"
        "rm -f inicio_atul.vel\n"
        "echo \"end $$\" >> " +
        record + "/log\n";
    folder_.write("ve180503.windows",
                  version_package("ve180503.zip",
                                  {{"VelmoAtu.exe", update}, {"ver180503.vel", "update data\n"}},
                                  package_password_for("180503")));
  }

  bool update_running(StartedProgram& run) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(record_.path() / "running") && !run.ended() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(record_.path() / "running");
  }
  void release() const { write_file(record_.path() / "release", ""); }
  // After a failed check: every update let go, so that the run ends at once; what it printed.
  std::string ended_now(StartedProgram& run) const {
    release();
    return run.wait().transcript();
  }
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::string text = read_file(record_.path() / "log");
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  // What the runs left beyond the installation: the lock file, made once and kept.
  Names added() const {
    Names names;
    for (const auto& name : folder_.names()) {
      if (!baseline_.count(name)) names.insert(name);
    }
    return names;
  }

  TestDatabase db_;
  ProductFolder folder_;
  TempDir record_;
  Names baseline_;
};

TEST_P(TwoLaunchers, TheSecondWaitsForTheFirstThenFindsThePackageGone) {
  place_package();
  auto first = folder_.start({"ve180503.windows"});
  ASSERT_TRUE(update_running(*first)) << first->wait().transcript();

  auto second = folder_.start({"ve180503.windows"});
  // It cannot get further while the first holds the folder: that update waits for the test.
  ASSERT_EQ(second->first_printed({kWaiting, kUnpacking}), kWaiting) << ended_now(*second);
  EXPECT_FALSE(second->ended());

  release();
  const RunOutcome a = first->wait();
  const RunOutcome b = second->wait();
  EXPECT_EQ(a.status, 0);
  EXPECT_TRUE(a.showed(kSuccess)) << a.transcript();
  EXPECT_FALSE(a.showed(kWaiting)) << a.transcript();
  EXPECT_EQ(b.status, 0);
  EXPECT_TRUE(b.showed_in_order({kWaiting, "Nao achou o arquivo ve180503.windows"}))
      << b.transcript();
  EXPECT_FALSE(b.showed(kUnpacking)) << b.transcript();
  EXPECT_EQ(log().size(), 2u) << "the update ran more than once";
  EXPECT_EQ(added(), Names{kLockFile});
}

// kill -9 leaves the launcher no moment to end its update executable; the folder stays held
// until that executable has ended, and only then does the next launcher go on (and, finding
// the package the killed run never removed, apply it once more).
TEST_P(TwoLaunchers, AKilledLaunchersUpdateHoldsTheFolderUntilItEnds) {
  place_package();
  auto first = folder_.start({"ve180503.windows"});
  ASSERT_TRUE(update_running(*first)) << first->wait().transcript();
  ASSERT_EQ(kill(first->pid(), SIGKILL), 0);
  first->wait();
  ASSERT_EQ(first->end_signal(), SIGKILL);
  const int update_pid = std::stoi(read_file(record_.path() / "pid"));
  ASSERT_EQ(kill(update_pid, 0), 0) << "the update executable should still run";

  auto second = folder_.start({"ve180503.windows"});
  ASSERT_EQ(second->first_printed({kWaiting, kUnpacking}), kWaiting) << ended_now(*second);
  EXPECT_FALSE(second->ended());
  EXPECT_EQ(log().size(), 1u);

  release();
  const RunOutcome b = second->wait();
  EXPECT_EQ(b.status, 0);
  EXPECT_TRUE(b.showed_in_order({kWaiting, kUnpacking, kSuccess})) << b.transcript();
  const std::string first_update = std::to_string(update_pid);
  const std::vector<std::string> lines = log();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "start " + first_update);
  EXPECT_EQ(lines[1], "end " + first_update);
  EXPECT_TRUE(lines[2].starts_with("start ") && lines[2] != lines[0]) << lines[2];
  EXPECT_EQ(lines[3], "end " + lines[2].substr(6));
  EXPECT_EQ(added(), Names{kLockFile});
}

// A folder that several system users update (the test's own user and a second one, through
// the folder's group): whoever made the lock file, and whether they may write it or not, the
// users' runs take the folder in turn, the second waiting while the first one's update runs.
TEST_P(TwoLaunchers, UsersOfASharedFolderTakeTurnsWhoeverMadeTheLockFile) {
  const OtherUser other;
  VELMO_REQUIRE_OTHER_USER(other);
  folder_.share_with(other);
  fs::permissions(record_.path(), fs::perms::all);  // where either user's update records
  struct Case {
    const char* label;
    std::optional<fs::perms> made;  // beforehand, by the test's own user; else by the first run
    const OtherUser* first;         // none: the test's own user
    const OtherUser* second;
  };
  const fs::perms read_only =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const Case cases[] = {
      {"made by the first user's run", std::nullopt, nullptr, &other},
      {"touched by another user", read_only | fs::perms::owner_write, &other, nullptr},
      {"read-only for both users", read_only, &other, &other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(folder_ / kLockFile);
    for (const char* file : {"log", "pid", "running", "release"}) fs::remove(record_.path() / file);
    if (c.made) {
      folder_.write(kLockFile, "");
      fs::permissions(folder_ / kLockFile, *c.made);
    }
    place_package();
    auto first = folder_.start({"ve180503.windows"}, c.first);
    ASSERT_TRUE(update_running(*first)) << first->wait().transcript();

    auto second = folder_.start({"ve180503.windows"}, c.second);
    ASSERT_EQ(second->first_printed({kWaiting, kUnpacking}), kWaiting) << ended_now(*second);
    EXPECT_FALSE(second->ended());

    release();
    const RunOutcome a = first->wait();
    const RunOutcome b = second->wait();
    EXPECT_TRUE(a.showed(kSuccess)) << a.transcript();
    EXPECT_TRUE(b.showed_in_order({kWaiting, "Nao achou o arquivo ve180503.windows"}))
        << b.transcript();
    EXPECT_EQ(log().size(), 2u) << "the update ran more than once";
    EXPECT_EQ(added(), Names{kLockFile});
  }
}

// A lock file that is not an ordinary file of the folder is neither followed nor waited on:
// the run says so and stops, the package untouched.
TEST_P(TwoLaunchers, ALockFileThatIsNotAnOrdinaryFileStopsTheRun) {
  const fs::path elsewhere = record_.path() / "elsewhere";
  write_file(elsewhere, "not to be touched");
  const fs::path lock = folder_ / kLockFile;
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"fifo", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0); }},
      {"link", [&] { fs::create_symlink(elsewhere, lock); }},
      {"folder", [&] { fs::create_directory(lock); }},
  };
  for (const auto& [label, make] : cases) {
    SCOPED_TRACE(label);
    place_package();
    make();
    const RunOutcome outcome = folder_.launch({"ve180503.windows"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.showed("Nao conseguiu travar a pasta para atualizar: " + kLockFile))
        << outcome.transcript();
    EXPECT_FALSE(outcome.showed(kUnpacking));
    EXPECT_FALSE(fs::exists(record_.path() / "running"));
    EXPECT_EQ(added(), (Names{kLockFile, "ve180503.windows"}));
    EXPECT_EQ(read_file(elsewhere), "not to be touched");
    fs::remove(lock);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, TwoLaunchers, ::testing::ValuesIn(engines()), engine_test_name);

}  // namespace
}  // namespace velmo::testing
