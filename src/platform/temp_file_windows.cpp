// Temporary files on Windows: temp_file.cpp's operations, and the removal of stale ones; see
// temp_file.h. The descriptor is the C run-time's, opened on the UTF-16 name; the rename is
// MoveFileExW with replacement, written through, so that the old file stays whole until the
// new one has taken its place.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <string>
#include <system_error>

#include "platform/errno_windows.h"
#include "platform/names.h"
#include "platform/temp_file.h"
#include "platform/temp_file_os.h"

namespace velmo::platform {
namespace fs = std::filesystem;

namespace temp_os {

int create_new(const fs::path& path, unsigned /*mode*/) {
  // Readable, so that what is written can be read back through this open file; deletable
  // and renamable while open, so that it can be renamed into place and still be held.
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    DeleteFileW(path.c_str());
    errno = EIO;
  }
  return fd;
}

long write_some(int fd, const char* data, std::size_t size) {
  const unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
  return ::_write(fd, data, chunk);
}

bool rename_over(const fs::path& from, const fs::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

int commit_error() { return GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO; }

void remove(const fs::path& path) { DeleteFileW(path.c_str()); }

std::optional<std::intptr_t> second_handle(int fd) {
  HANDLE kept = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), process, &kept, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    errno = EIO;
    return std::nullopt;
  }
  return reinterpret_cast<std::intptr_t>(kept);
}

void close_handle(std::intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

bool add_execute(int /*fd*/) { return true; }

}  // namespace temp_os

int remove_stale_temp_files(const FolderLock& held) {
  if (held.state() != FolderLock::State::Held) return 0;
  const fs::path base = held.folder().empty() ? fs::path(L".") : held.folder();
  std::error_code error;
  fs::directory_iterator entries(base, error);
  int removed = 0;
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    // The names looked for are plain ASCII; any other name converts lossily and never matches.
    if (!temp_file_owner(console_from_path(entry.path().filename()))) continue;
    // Only a plain file: never a folder or a link made under such a name.
    std::error_code kind_error;
    if (!entry.is_regular_file(kind_error) || entry.is_symlink(kind_error)) continue;
    if (DeleteFileW(entry.path().c_str()) != 0) ++removed;
  }
  return removed;
}

}  // namespace velmo::platform
