// Waiting a limited time for a network socket (a database connection) to be readable or
// writable, for client libraries that leave the waiting to their caller.
#pragma once

#include <chrono>
#include <cstdint>

namespace velmo::platform {

enum class SocketWait {
  Ready,     // readable or writable, as asked (or in error: the next call tells)
  TimedOut,  // nothing within the limit
  Failed,    // the wait itself failed
};

// `socket` is the system's socket number or handle.
SocketWait wait_for_socket(std::intptr_t socket, bool read, bool write,
                           std::chrono::milliseconds limit);

}  // namespace velmo::platform
