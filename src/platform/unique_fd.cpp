// Owned file descriptors; see unique_fd.h. The C run-time of Windows has the POSIX names too.
#include "platform/unique_fd.h"

#include <unistd.h>

namespace velmo::platform {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

bool UniqueFd::close() {
  if (fd_ < 0) return true;
  // The descriptor is gone even when close reports an error; never retry it.
  return ::close(release()) == 0;
}

}  // namespace velmo::platform
