// Waiting on a socket with poll; see socket_wait.h.
#include <poll.h>

#include <cerrno>

#include "platform/socket_wait.h"

namespace velmo::platform {

SocketWait wait_for_socket(std::intptr_t socket, bool read, bool write,
                           std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd p{static_cast<int>(socket),
           static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int ready = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready > 0) return SocketWait::Ready;
    if (ready == 0) return SocketWait::TimedOut;
    // A signal (a terminal resized) cuts the wait short; what is left of it still counts.
    if (errno != EINTR) return SocketWait::Failed;
  }
}

}  // namespace velmo::platform
