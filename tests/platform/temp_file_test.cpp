// Temporary files left by killed runs: which of them a later run removes, and that it touches
// nothing else.
#include "platform/temp_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <set>

#include "platform/process.h"
#include "support/test_support.h"

namespace velmo::platform {
namespace {
namespace fs = std::filesystem;
using velmo::testing::file_names;
using velmo::testing::read_file;
using velmo::testing::TempDir;
using velmo::testing::write_file;

#ifdef _WIN32
// Ids of other processes; which process a stale name names does not matter to the holder.
long ended_process() { return current_process_id() + 4; }
long running_process() { return current_process_id() + 8; }
#else
// The id of a process that has ended and been reaped.
long ended_process() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return static_cast<long>(child);
}
long running_process() { return static_cast<long>(getppid()); }
#endif

std::string temp_name(long pid, const std::string& tag, const std::string& random) {
  return ".velmo-" + std::to_string(pid) + "-" + tag + "-" + random + ".part";
}

TEST(TempFile, NamesTellTheProcessAndTheMachine) {
  TempDir dir;
  auto temp = TempFile::create(dir.path());
  ASSERT_TRUE(temp);
  const std::string name = temp->path().filename().string();
  EXPECT_EQ(temp_file_owner(name), current_process_id()) << name;
  EXPECT_TRUE(name.starts_with(".velmo-" + std::to_string(current_process_id()) + "-" +
                               machine_tag() + "-"))
      << name;
}

// Whoever holds the folder's lock is the only launcher of this machine that can be writing
// there: every temporary file of this machine goes, whatever process its name names.
TEST(TempFile, TheFoldersHolderRemovesThisMachinesTemporaryFilesAndNothingElse) {
  TempDir dir;
  const std::string tag = machine_tag();
  const std::string other_tag = tag == "00000000" ? "00000001" : "00000000";
  const long ended = ended_process();
  const std::string random = "0123456789abcdef";

  const std::set<std::string> stale = {
      temp_name(ended, tag, random), temp_name(ended, tag, "fedcba9876543210"),
      temp_name(running_process(), tag, random),     // a process that runs
      temp_name(current_process_id(), tag, random),  // this very process
  };
  const std::set<std::string> kept = {
      temp_name(ended, other_tag, random),                         // another machine's
      ".velmo-" + std::to_string(ended) + "-" + random + ".part",  // no machine tag
      temp_name(ended, tag, "ABCDEF0123456789"),                   // not the hex we write
      temp_name(ended, tag, random) + ".old",
      temp_name(ended, tag, random).substr(1),  // not hidden
      "velmo.ini",
      "ve180503.windows",
  };
  for (const auto& name : stale) write_file(dir.path() / name, std::string(1000, 'x'));
  for (const auto& name : kept) write_file(dir.path() / name, "keep");
  // Only plain files: a folder, or a link, under a stale name stays, and so does its target.
  const std::string stale_folder = temp_name(ended, tag, "aaaaaaaaaaaaaaaa");
  const std::string stale_link = temp_name(ended, tag, "bbbbbbbbbbbbbbbb");
  fs::create_directory(dir.path() / stale_folder);
  write_file(dir.path() / "target", "target");
  std::set<std::string> expected = kept;
  expected.insert({stale_folder, "target", std::string(kFolderLockName)});
#ifdef _WIN32
  // Windows lets only some users make links, and Wine lets none.
  std::error_code no_link;
  fs::create_symlink("target", dir.path() / stale_link, no_link);
  if (!no_link) expected.insert(stale_link);
#else
  fs::create_symlink("target", dir.path() / stale_link);
  expected.insert(stale_link);
#endif

  {
    const FolderLock held = FolderLock::take(dir.path(), {});
    ASSERT_EQ(held.state(), FolderLock::State::Held);
    EXPECT_EQ(remove_stale_temp_files(held), static_cast<int>(stale.size()));
    EXPECT_EQ(file_names(dir.path()), expected);
    EXPECT_EQ(read_file(dir.path() / "target"), "target");
    EXPECT_EQ(remove_stale_temp_files(held), 0);
  }

  // Without the lock nothing goes: a lock file that is a folder cannot be held.
  const std::string left = temp_name(ended, tag, random);
  write_file(dir.path() / left, "x");
  fs::remove(dir.path() / kFolderLockName);
  fs::create_directory(dir.path() / kFolderLockName);
  const FolderLock failed = FolderLock::take(dir.path(), {});
  ASSERT_EQ(failed.state(), FolderLock::State::Failed);
  EXPECT_EQ(remove_stale_temp_files(failed), 0);
  EXPECT_TRUE(fs::exists(dir.path() / left));
}

}  // namespace
}  // namespace velmo::platform
