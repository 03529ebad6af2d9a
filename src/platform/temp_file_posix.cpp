// Temporary files on POSIX: temp_file.cpp's operations, and the removal of stale ones; see
// temp_file.h.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/temp_file.h"
#include "platform/temp_file_os.h"

namespace velmo::platform {
namespace fs = std::filesystem;

namespace {

// Carries out the temporary-file operations with single POSIX calls that report through errno, and
// sweeps leftovers out of a folder. The sweep needs the folder's lock held; it walks the
// directory, lets temp_file_owner() pick the names and unlinks the regular files among them. The
// directory handle is closed on every way out by its deleter.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

namespace temp_os {

int create_new(const fs::path& path, unsigned mode) {
  // O_EXCL turns an existing name into EEXIST, which TempFile::create() answers with another name
  // instead of opening someone's file.
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                static_cast<mode_t>(mode));
}

long write_some(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }

bool rename_over(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

int commit_error() { return errno; }

void remove(const fs::path& path) { ::unlink(path.c_str()); }

std::optional<std::intptr_t> second_handle(int fd) {
  // A plain dup() would lose the close-on-exec flag, and programs started later would inherit the
  // file.
  const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (kept < 0) return std::nullopt;
  return kept;
}

void close_handle(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

bool add_execute(int fd) {
  struct stat info;
  // The mask drops the file type and keeps the permission bits, so 0644 becomes 0755.
  return ::fstat(fd, &info) == 0 &&
         ::fchmod(fd, (info.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH) == 0;
}

}  // namespace temp_os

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
    // lstat() judges the entry itself, so a link to a regular file is skipped as well.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace velmo::platform
