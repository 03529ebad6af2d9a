// Temporary files renamed into place; see temp_file.h.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "platform/temp_file.h"

namespace velmo::platform {
namespace fs = std::filesystem;

namespace {

// Creates, writes and renames temporary files with POSIX calls, and clears out those left by
// earlier runs. A TempFile goes from create through write_all and, if wanted, make_runnable to one
// of the commits; make_runnable has to come before, since a commit closes the descriptor it works
// on. The flag done_ ties the steps together: until a commit sets it, the destructor removes the
// file.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

bool UniqueFd::close() {
  if (fd_ < 0) return true;
  // On Linux the descriptor is gone even when close reports an error; never retry it.
  int result = ::close(release());
  return result == 0;
}

std::optional<TempFile> TempFile::create(const fs::path& folder, unsigned mode) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  const fs::path base = folder.empty() ? fs::path(".") : folder;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / temp_file_name(generator());
    int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    static_cast<mode_t>(mode));
    if (fd >= 0) return TempFile(UniqueFd(fd), std::move(candidate));
    // Only a name already taken leads to another try, with a new random number.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

TempFile::~TempFile() {
  if (done_) return;
  fd_.close();
  ::unlink(path_.c_str());
}

bool TempFile::write_all(const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = ::write(fd_.get(), next, size);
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
  // The close comes first, so that a write error it reports stops the rename and the old file
  // under the final name stays.
  bool ok = fd_.close() && ::rename(path_.c_str(), final_path.c_str()) == 0;
  if (!ok) {
    // Saved before unlink, which may set errno itself.
    error_ = errno;
    ::unlink(path_.c_str());
  }
  // Set on failure too, as the temporary file has been given up by then: a second commit returns
  // false at once.
  done_ = true;
  return ok;
}

std::optional<ReadOnlyFile> TempFile::commit_keeping_open(const fs::path& final_path) {
  if (done_) return std::nullopt;
  // A second descriptor of the same open file: closing the first still reports a late write
  // error, as commit() relies on.
  const int kept = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  if (kept < 0) {
    error_ = errno;
    // done_ is still false here, so the destructor removes the file.
    return std::nullopt;
  }
  if (!commit(final_path)) {
    ::close(kept);
    return std::nullopt;
  }
  ReadOnlyFile file = ReadOnlyFile::adopt(kept);
  if (!file) return std::nullopt;
  return file;
}

bool TempFile::make_runnable() {
  struct stat info;
  if (::fstat(fd_.get(), &info) != 0 ||
      ::fchmod(fd_.get(), (info.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH) != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

int remove_stale_temp_files(const FolderLock& held) {
  if (held.state() != FolderLock::State::Held) return 0;
  const fs::path base = held.folder().empty() ? fs::path(".") : held.folder();
  std::unique_ptr<DIR, DirCloser> dir(opendir(base.c_str()));
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (!temp_file_owner(name)) continue;
    struct stat info;
    const fs::path path = base / name;
    // lstat looks at the link itself, so a symbolic link under such a name is left alone.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace velmo::platform
