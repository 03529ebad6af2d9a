// Waiting for input on Windows; see input_wait.h. A pipe cannot be waited on, so it is asked
// for waiting bytes every few milliseconds; a console handle can; a file is always ready.
#include <io.h>
#include <windows.h>

#include <thread>

#include "platform/input_wait.h"

namespace velmo::platform {

InputWait wait_for_input(int fd, std::chrono::milliseconds limit) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return InputWait::Ready;
  switch (GetFileType(handle)) {
    case FILE_TYPE_PIPE: {
      const auto deadline = std::chrono::steady_clock::now() + limit;
      for (;;) {
        DWORD waiting = 0;
        // A pipe whose writer has gone is ready too: the read tells the end.
        if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0) {
          return InputWait::Ready;
        }
        if (std::chrono::steady_clock::now() >= deadline) return InputWait::TimedOut;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    case FILE_TYPE_CHAR: {
      const DWORD result = WaitForSingleObject(handle, static_cast<DWORD>(limit.count()));
      return result == WAIT_TIMEOUT ? InputWait::TimedOut : InputWait::Ready;
    }
    default:
      return InputWait::Ready;
  }
}

}  // namespace velmo::platform
