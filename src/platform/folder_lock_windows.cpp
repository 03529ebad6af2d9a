// The product folder's lock on Windows: LockFileEx on the whole lock file; see folder_lock.h.
#include <windows.h>

#include "platform/folder_lock.h"

namespace velmo::platform {
namespace fs = std::filesystem;

namespace {

bool lock_whole(HANDLE file, DWORD flags) {
  OVERLAPPED from_start{};
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, MAXDWORD, MAXDWORD, &from_start) !=
         FALSE;
}

}  // namespace

FolderLock FolderLock::take(const fs::path& folder, const std::function<void()>& waiting) {
  FolderLock lock(folder);
  const fs::path path = folder / fs::path(kFolderLockName);
  // Not inheritable: the lock belongs to the launcher's process alone. A reparse point put
  // there is opened as itself, not followed. Read access is all that LockFileEx needs, so the
  // lock file of another user of the folder, or one marked read-only, serves as well.
  HANDLE file = CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A lock file that exists but cannot even be read is another user's, and is not ignored.
    const bool refused =
        error == ERROR_ACCESS_DENIED && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
    if (error == ERROR_WRITE_PROTECT || refused) lock.state_ = State::FolderNotWritable;
    return lock;
  }
  lock.handle_ = reinterpret_cast<std::intptr_t>(file);
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return lock;
  }
  if (!lock_whole(file, LOCKFILE_FAIL_IMMEDIATELY)) {
    if (GetLastError() != ERROR_LOCK_VIOLATION) return lock;
    if (waiting) waiting();
    if (!lock_whole(file, 0)) return lock;
  }
  lock.state_ = State::Held;
  return lock;
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : folder_(std::move(other.folder_)), state_(other.state_), handle_(other.handle_) {
  other.handle_ = -1;
}

FolderLock::~FolderLock() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace velmo::platform
