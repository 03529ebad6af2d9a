// File-system services on POSIX; see files.h.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/local_time.h"
#include "platform/temp_file.h"
#include "platform/wildcard.h"

namespace velmo::platform {
namespace fs = std::filesystem;

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool is_regular(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Names of the ordinary files of `folder`, through `accept`.
template <typename Accept>
std::vector<std::string> ordinary_files(const fs::path& folder, Accept accept) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || !accept(name)) continue;
    if (is_regular(folder / name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

bool file_exists(const fs::path& path) { return is_regular(path); }

bool folder_exists(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool delete_file(const fs::path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (S_ISDIR(info.st_mode)) return false;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::vector<std::string> list_matching(const std::string& pattern) {
  return ordinary_files(fs::path(), [&](const std::string& name) {
    return wildcard_match(pattern, name, LetterCase::Sensitive);
  });
}

void delete_matching(const std::string& pattern) {
  if (pattern.empty() || pattern.find('/') != std::string::npos) return;
  for (const auto& name : list_matching(pattern)) {
    // Another process may have removed or replaced it since the listing.
    if (file_exists(name)) delete_file(name);
  }
}

std::optional<std::string> read_whole_file(const fs::path& path) {
  // Not blocking on the open: a FIFO under the name would otherwise wait for a writer for ever.
  // Only an ordinary file is read; for one the flag changes nothing.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat info;
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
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
    return static_cast<std::uint64_t>(at.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(at.tv_nsec);
  };
  return FileVersion{static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
                     nanoseconds(info.st_ctim)};
}

std::optional<std::string> find_ignoring_case(const fs::path& folder, const std::string& name) {
  auto found = ordinary_files(
      folder, [&](const std::string& candidate) { return equals_ignoring_case(candidate, name); });
  if (found.empty()) return std::nullopt;
  auto exact = std::find(found.begin(), found.end(), name);
  return exact != found.end() ? *exact : found.front();
}

std::optional<std::uintmax_t> free_space(const fs::path& folder) {
  struct statvfs info;
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uintmax_t>(info.f_bavail) * info.f_frsize;
}

std::string name_for_display(const std::string& file_system_name) {
  bool plain = true;
  for (unsigned char c : file_system_name) plain = plain && c < 0x80;
  if (plain) return file_system_name;

  iconv_t cd = iconv_open("CP850//TRANSLIT", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return file_system_name;
  std::string in = file_system_name;
  std::string out(in.size() * 2 + 8, '\0');
  char* src = in.data();
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  const std::size_t result = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (result == static_cast<std::size_t>(-1)) return file_system_name;
  out.resize(out.size() - dst_left);
  return out;
}

fs::path current_folder() {
  std::error_code error;
  fs::path folder = fs::current_path(error);
  return error ? fs::path() : folder;
}

}  // namespace velmo::platform
