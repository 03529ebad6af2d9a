// Delivers a console control event to one process the way the console itself does: a new
// thread in that process runs the system's control routine (CtrlRoutine), which calls the
// process's handlers with the event. Under Wine this is the only way to give a program in a
// terminal Ctrl+Break (GenerateConsoleCtrlEvent sends only Ctrl+C there) or the window's
// closing and the session's end (there is no window to close). Used by the Windows test
// programs only.
#pragma once

#include <windows.h>

namespace velmo::wine_tools {

// The thread that runs the handlers, to wait on (the caller closes it); null when it could not
// be made. The routine lies at the same address in every process: system libraries are mapped
// at one place for all of them.
inline HANDLE deliver_control_event(HANDLE process, DWORD event) {
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
  if (routine == nullptr) return nullptr;
  return CreateRemoteThread(process, nullptr, 0, routine,
                            reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0, nullptr);
}

}  // namespace velmo::wine_tools
