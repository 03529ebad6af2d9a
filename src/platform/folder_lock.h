// One launcher at a time in a product folder, which several stations may share: a lock on a
// file in the folder, held by the system for the process, so that a launcher that dies never
// leaves the folder locked.
//
// Every user who may write the folder may take the lock, whoever made the lock file: taking it
// needs only read access to that file, never write access.
//
// On Linux the lock is flock's, held by the open file description, which network file systems
// carry too (NFS only on a lock file the launcher may write). Its descriptor is inherited by
// the update command, so the lock lasts while any process of the update still runs, even after
// the launcher itself was killed outright: no code of the launcher runs then to end them, and
// ending them would cut the update off half done. On Windows the lock is LockFileEx's, which
// the system drops when the launcher's process ends whatever handles its children hold; there
// the update's processes run in a job that ends with the launcher (see command.h), so the lock
// and the update end together.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

namespace velmo::platform {

// The lock file's name in the product folder. It stays there: removing it would let a
// launcher lock a file that another one no longer sees.
inline constexpr std::string_view kFolderLockName = "velmoatualiza.lck";

class FolderLock {
 public:
  enum class State {
    Held,
    // The lock file can neither be opened nor made because the folder cannot be written here:
    // nothing can be unpacked into it either, and that step says so in its own words.
    FolderNotWritable,
    // Something else: the name is not an ordinary file, the lock file cannot even be read, or
    // the file system keeps no locks.
    Failed,
  };

  // Takes the lock of `folder`, waiting for as long as another process holds it; `waiting` is
  // called once, before the wait, when there is one.
  static FolderLock take(const std::filesystem::path& folder, const std::function<void()>& waiting);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // Closes the launcher's hold; on Linux a process of the update that still runs keeps it.
  ~FolderLock();

  State state() const { return state_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  explicit FolderLock(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
  State state_ = State::Failed;
  std::intptr_t handle_ = -1;  // a descriptor on POSIX systems, a HANDLE on Windows
};

}  // namespace velmo::platform
