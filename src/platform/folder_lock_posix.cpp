// The product folder's lock on Linux: flock on the whole lock file; see folder_lock.h.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder_lock.h"

namespace velmo::platform {
namespace fs = std::filesystem;

FolderLock FolderLock::take(const fs::path& folder, const std::function<void()>& waiting) {
  FolderLock lock(folder);
  const fs::path path = folder / kFolderLockName;
  // Not close-on-exec: the update command inherits the descriptor, and with it the lock. A link
  // is not followed, and a FIFO put there does not block the open.
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
  // The lock file of another user of the folder, or one made read-only: read access is all that
  // flock needs. Writing is asked for first only because NFS carries flock as a byte-range lock,
  // which needs it for an exclusive one.
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | kFlags);
  if (fd < 0) {
    // A lock file that exists but cannot even be read is another user's, and is not ignored.
    const int error = errno;
    struct stat existing {};
    const bool refused =
        (error == ENOENT || error == EACCES) && ::lstat(path.c_str(), &existing) != 0;
    if (error == EROFS || refused) lock.state_ = State::FolderNotWritable;
    return lock;
  }
  lock.handle_ = fd;
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return lock;

  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return lock;
    if (waiting) waiting();
    // A stop signal ends the run from its handler; any other interruption waits again.
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return lock;
    }
  }
  lock.state_ = State::Held;
  return lock;
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : folder_(std::move(other.folder_)), state_(other.state_), handle_(other.handle_) {
  other.handle_ = -1;
}

FolderLock::~FolderLock() {
  // Closed, never unlocked: an unlock would free the lock under the update's processes too.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace velmo::platform
