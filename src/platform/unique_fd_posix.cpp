// Owned file descriptors on POSIX; see unique_fd.h.
#include <unistd.h>

#include "platform/unique_fd.h"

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
  // On Linux the descriptor is gone even when close reports an error; never retry it.
  int result = ::close(release());
  return result == 0;
}

}  // namespace velmo::platform
