// The product folder's lock on Linux: an open-file-description lock; see folder_lock.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder_lock.h"

namespace velmo::platform {
namespace fs = std::filesystem;

FolderLock FolderLock::take(const fs::path& folder, const std::function<void()>& waiting) {
  FolderLock lock;
  const fs::path path = folder / kFolderLockName;
  // Not close-on-exec: the update command inherits the descriptor, and with it the lock. A link
  // is not followed, and a FIFO put there does not block the open.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) {
    // A lock file that exists but cannot be opened is another user's, and is not ignored.
    struct stat existing {};
    const bool refused = errno == EACCES && ::lstat(path.c_str(), &existing) != 0;
    if (errno == EROFS || refused) lock.state_ = State::FolderNotWritable;
    return lock;
  }
  lock.handle_ = fd;
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return lock;

  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // from the start to the end of the file, however it grows
  if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) {
    if (errno != EAGAIN && errno != EACCES) return lock;
    if (waiting) waiting();
    // A stop signal ends the run from its handler; any other interruption waits again.
    while (::fcntl(fd, F_OFD_SETLKW, &whole) != 0) {
      if (errno != EINTR) return lock;
    }
  }
  lock.state_ = State::Held;
  return lock;
}

FolderLock::FolderLock(FolderLock&& other) noexcept : state_(other.state_), handle_(other.handle_) {
  other.handle_ = -1;
}

FolderLock::~FolderLock() {
  // Closed, never unlocked: an unlock would free the lock under the update's processes too.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace velmo::platform
