// Waiting for input with poll; see input_wait.h.
#include <poll.h>

#include <cerrno>

#include "platform/input_wait.h"

namespace velmo::platform {

InputWait wait_for_input(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(limit.count()));
  if (ready < 0 && errno == EINTR) return InputWait::Interrupted;
  return ready == 0 ? InputWait::TimedOut : InputWait::Ready;
}

}  // namespace velmo::platform
