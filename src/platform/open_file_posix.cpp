// Files opened once for reading, on POSIX; see open_file.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/open_file.h"

namespace velmo::platform {
namespace {

// Opens a file and judges it through its descriptor, not its name. open() hands the descriptor to
// adopt(), which records the version that bounds read_at() and that unchanged() compares with a
// fresh fstat. Reads carry their own offset and move no shared file position. Times become one
// count of nanoseconds: 2 s and 5 ns give 2000000005.
std::uint64_t nanoseconds(const timespec& at) {
  return static_cast<std::uint64_t>(at.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(at.tv_nsec);
}

// None when it is no ordinary file; `error`, when given, is then set to fstat's errno, or 0.
std::optional<FileVersion> version_of(int fd, int* error = nullptr) {
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    if (error != nullptr) *error = errno;
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    if (error != nullptr) *error = 0;
    return std::nullopt;
  }
  return FileVersion{static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
                     nanoseconds(info.st_ctim)};
}

}  // namespace

ReadOnlyFile ReadOnlyFile::open(const std::filesystem::path& path) {
  if (path.empty()) return failed(OpenFailure::Missing, 0);
  // With O_NONBLOCK a FIFO without a writer opens at once, and adopt() then turns it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    return failed(
        error == ENOENT || error == ENOTDIR ? OpenFailure::Missing : OpenFailure::Unreadable,
        error);
  }
  return adopt(fd);
}

ReadOnlyFile ReadOnlyFile::adopt(std::intptr_t handle) {
  const int fd = static_cast<int>(handle);
  int error = 0;
  const auto version = version_of(fd, &error);
  // The descriptor is owned from here on: closed at once when refused, otherwise by close().
  if (!version) {
    ::close(fd);
    return failed(OpenFailure::NotOrdinary, error);
  }
  ReadOnlyFile file;
  file.handle_ = fd;
  file.version_ = *version;
  return file;
}

void ReadOnlyFile::close() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
  handle_ = kNone;
}

std::optional<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset, void* buffer,
                                                 std::size_t count, int* error) const {
  if (!*this) return std::nullopt;
  if (offset >= size()) return 0;
  // Compared by subtraction, since offset + count could overflow: with size 10 and offset 8, a
  // count of 5 becomes 2.
  if (count > size() - offset) count = static_cast<std::size_t>(size() - offset);
  for (;;) {
    const ssize_t got =
        ::pread(static_cast<int>(handle_), buffer, count, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) {
      if (error != nullptr) *error = errno;
      return std::nullopt;
    }
  }
}

bool ReadOnlyFile::read_probe(std::uint64_t offset, char* byte, int* error) const {
  for (;;) {
    // At the end of the file pread gives 0, which passes: only a failing read speaks against the
    // file.
    if (::pread(static_cast<int>(handle_), byte, 1, static_cast<off_t>(offset)) >= 0) return true;
    if (errno != EINTR) {
      if (error != nullptr) *error = errno;
      return false;
    }
  }
}

bool ReadOnlyFile::unchanged() const {
  // When fstat fails there is no version, and same_bytes() answers false.
  return *this && same_bytes(version_of(static_cast<int>(handle_)), version_);
}

}  // namespace velmo::platform
