// Waiting a limited time for input on a file descriptor (standard input of a scripted run).
#pragma once

#include <chrono>

namespace velmo::platform {

enum class InputWait {
  Ready,        // a read will not block: data, the end of the input, or an error to read
  TimedOut,     // nothing came within the limit
  Interrupted,  // a signal cut the wait short; wait again for what is left
};

InputWait wait_for_input(int fd, std::chrono::milliseconds limit);

}  // namespace velmo::platform
