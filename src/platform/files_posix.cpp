// File-system services on POSIX; see files.h.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/file_listing.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/names.h"
#include "platform/unique_fd.h"
#include "platform/wildcard.h"

namespace velmo::platform {
namespace fs = std::filesystem;

namespace {

// Answers each question about a file with fresh system calls and keeps nothing between them. The
// folder scan in ordinary_files serves both list_matching, on which delete_matching rests, and
// find_ignoring_case. Listed names are in the console code page, so delete_matching turns them
// back into paths before it touches the disk. A failed system call comes back as false, an empty
// result or no value.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// stat follows links, so a link whose target is gone is not an ordinary file.
bool is_regular(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

const std::string_view kFolderSeparators = "/";

std::vector<std::string> ordinary_files(const fs::path& folder,
                                        const std::function<bool(const std::string&)>& accept) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string raw = entry->d_name;
    // A name the console code page cannot hold could not be named again.
    if (raw == "." || raw == ".." || !fits_console(raw)) continue;
    std::string name = console_from_path(raw);
    if (accept(name) && is_regular(folder / raw)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool file_exists(const fs::path& path) { return is_regular(path); }

bool folder_exists(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool delete_file(const fs::path& path) {
  struct stat info;
  // lstat looks at the link itself, so a link to a folder passes the folder test below and is
  // removed, its target untouched.
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (S_ISDIR(info.st_mode)) return false;
  // ENOENT here means that another process deleted the file after lstat saw it, which still leaves
  // the name free.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::vector<std::string> list_matching(const std::string& pattern) {
  return ordinary_files(fs::path(), [&](const std::string& name) {
    return wildcard_match(pattern, name, LetterCase::Sensitive);
  });
}

bool append_to_file(const fs::path& path, const std::string& bytes) {
  // O_NOFOLLOW makes a link fail to open, and O_NONBLOCK makes a FIFO without a reader fail
  // instead of waiting. O_APPEND puts each write at the current end, even when others append too.
  UniqueFd fd(::open(path.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                     0644));
  struct stat info;
  // fstat asks about the opened descriptor, so the answer holds even if the name is replaced
  // meanwhile.
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd.get(), next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take less than asked: after 4 of 10 bytes, the next round sends the remaining 6.
    // If a later round fails, the earlier bytes stay in the file.
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  // Some file systems report a failed write only at close, so its result counts.
  return fd.close();
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const std::optional<std::tm> when = local_time(info.st_mtim.tv_sec);
  if (!when) return std::nullopt;
  const std::tm& local = *when;
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  FileStamp stamp;
  // tm counts years from 1900 and months from 0: 124 and 0 mean January 2024.
  stamp.year = local.tm_year + 1900;
  stamp.month = local.tm_mon + 1;
  stamp.day = local.tm_mday;
  stamp.time_hhmmss = time;
  stamp.size = static_cast<std::uintmax_t>(info.st_size);
  return stamp;
}

std::optional<FileVersion> file_version(const fs::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto nanoseconds = [](const timespec& at) {
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. Widening comes
    // before the multiplication.
    return static_cast<std::uint64_t>(at.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(at.tv_nsec);
  };
  return FileVersion{static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
                     nanoseconds(info.st_ctim)};
}

std::optional<std::uintmax_t> free_space(const fs::path& folder) {
  struct statvfs info;
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &info) != 0) return std::nullopt;
  // f_bavail leaves out blocks reserved for the superuser and counts in units of f_frsize: 1000
  // blocks of 4096 are 4096000 bytes.
  return static_cast<std::uintmax_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace velmo::platform
