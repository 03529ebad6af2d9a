// Temporary files renamed into place, on Windows; see temp_file.h. The descriptor is the C
// run-time's, opened on the UTF-16 name; the rename is MoveFileExW with replacement, written
// through, so that the old file stays whole until the new one has taken its place.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

#include "platform/names.h"
#include "platform/temp_file.h"

namespace velmo::platform {
namespace fs = std::filesystem;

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

namespace {

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    default:
      return EIO;
  }
}

}  // namespace

std::optional<TempFile> TempFile::create(const fs::path& folder, unsigned /*mode*/) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  const fs::path base = folder.empty() ? fs::path(".") : folder;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / temp_file_name(generator());
    // Readable, so that what is written can be read back through this open file; deletable
    // and renamable while open, so that it can be renamed into place and still be held.
    const HANDLE file = CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      errno = errno_of(GetLastError());
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    if (fd < 0) {
      CloseHandle(file);
      DeleteFileW(candidate.c_str());
      errno = EIO;
      return std::nullopt;
    }
    return TempFile(UniqueFd(fd), std::move(candidate));
  }
  return std::nullopt;
}

TempFile::~TempFile() {
  if (done_) return;
  fd_.close();
  DeleteFileW(path_.c_str());
}

bool TempFile::write_all(const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
    int written = ::_write(fd_.get(), next, chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool TempFile::commit(const fs::path& final_path) {
  if (done_) return false;
  bool ok = fd_.close() && MoveFileExW(path_.c_str(), final_path.c_str(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) {
    error_ = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    DeleteFileW(path_.c_str());
  }
  done_ = true;
  return ok;
}

std::optional<ReadOnlyFile> TempFile::commit_keeping_open(const fs::path& final_path) {
  if (done_) return std::nullopt;
  // A second handle of the same open file: closing the descriptor still reports a late write
  // error, as commit() relies on.
  HANDLE kept = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(::_get_osfhandle(fd_.get())), process,
                       &kept, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    error_ = EIO;
    return std::nullopt;
  }
  if (!commit(final_path)) {
    CloseHandle(kept);
    return std::nullopt;
  }
  ReadOnlyFile file = ReadOnlyFile::adopt(reinterpret_cast<std::intptr_t>(kept));
  if (!file) return std::nullopt;
  return file;
}

bool TempFile::make_runnable() { return true; }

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
