// Temporary files renamed into place, on Windows; see temp_file.h. The descriptor is the C
// run-time's, opened on the UTF-16 name; the rename is MoveFileExW with replacement, written
// through, so that the old file stays whole until the new one has taken its place.
#include "platform/temp_file.h"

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
#include "platform/process.h"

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

std::optional<TempFile> TempFile::create(const fs::path& folder, unsigned /*mode*/) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  const fs::path base = folder.empty() ? fs::path(".") : folder;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / temp_file_name(generator());
    int fd = ::_wopen(candidate.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                      _S_IREAD | _S_IWRITE);
    if (fd >= 0) return TempFile(UniqueFd(fd), std::move(candidate));
    if (errno != EEXIST) return std::nullopt;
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
  bool ok = fd_.close() &&
            MoveFileExW(path_.c_str(), final_path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) {
    error_ = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    DeleteFileW(path_.c_str());
  }
  done_ = true;
  return ok;
}

int remove_stale_temp_files(const fs::path& folder) {
  const fs::path base = folder.empty() ? fs::path(L".") : folder;
  std::error_code error;
  fs::directory_iterator entries(base, error);
  int removed = 0;
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    // The names looked for are plain ASCII; any other name converts lossily and never matches.
    const auto owner = temp_file_owner(console_from_path(entry.path().filename()));
    if (!owner || *owner == current_process_id() || process_running(*owner)) continue;
    // Only a plain file: never a folder or a link made under such a name.
    std::error_code kind_error;
    if (!entry.is_regular_file(kind_error) || entry.is_symlink(kind_error)) continue;
    if (DeleteFileW(entry.path().c_str()) != 0) ++removed;
  }
  return removed;
}

}  // namespace velmo::platform
