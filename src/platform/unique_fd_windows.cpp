// Owned descriptors of the C run-time on Windows; see unique_fd.h.
#include <io.h>

#include "platform/unique_fd.h"

namespace velmo::platform {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::_close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = other.release();
  }
  return *this;
}

bool UniqueFd::close() {
  if (fd_ < 0) return true;
  return ::_close(release()) == 0;
}

}  // namespace velmo::platform
