// Waiting on a socket with WSAPoll; see socket_wait.h.
#include <winsock2.h>

#include "platform/socket_wait.h"

namespace velmo::platform {

SocketWait wait_for_socket(std::intptr_t socket, bool read, bool write,
                           std::chrono::milliseconds limit) {
  WSAPOLLFD p{};
  p.fd = static_cast<SOCKET>(socket);
  p.events = static_cast<SHORT>((read ? POLLRDNORM : 0) | (write ? POLLWRNORM : 0));
  // A limit of 0 only looks and returns at once; a negative one would wait without end.
  const int ready = ::WSAPoll(&p, 1, static_cast<INT>(limit.count()));
  // Errors and hang-ups count too, as WSAPoll reports them unasked.
  if (ready > 0) return SocketWait::Ready;
  return ready == 0 ? SocketWait::TimedOut : SocketWait::Failed;
}

}  // namespace velmo::platform
