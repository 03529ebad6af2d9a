// What reading an open file means on every system; see open_file.h.
#include "platform/open_file.h"

#include <cerrno>

namespace velmo::platform {

// The change time is left out: renaming another file over the name, or unlinking it, moves it
// too, and neither touches the bytes of the file held open.
bool same_bytes(const std::optional<FileVersion>& now, const FileVersion& opened) {
  return now && now->device == opened.device && now->file == opened.file &&
         now->size == opened.size && now->modified == opened.modified;
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(other.handle_),
      failure_(other.failure_),
      error_(other.error_),
      version_(other.version_) {
  other.handle_ = kNone;
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    failure_ = other.failure_;
    error_ = other.error_;
    version_ = other.version_;
    other.handle_ = kNone;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() { close(); }

ReadOnlyFile ReadOnlyFile::failed(OpenFailure failure, int error) {
  ReadOnlyFile file;
  file.failure_ = failure;
  file.error_ = error;
  return file;
}

std::optional<std::string> ReadOnlyFile::read_all(std::uint64_t limit, int* error) const {
  if (!*this) {
    if (error != nullptr) *error = error_;
    return std::nullopt;
  }
  if (size() > limit) {
    if (error != nullptr) *error = EFBIG;
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(size()), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto got = read_at(done, bytes.data() + done, bytes.size() - done, error);
    if (!got) return std::nullopt;
    if (*got == 0) break;  // shortened since it was opened
    done += *got;
  }
  bytes.resize(done);
  // A file that only looks ordinary (/proc/self/mem, say, of size 0) fails its first read: one
  // byte at the end tells it, and whatever it gives is not taken.
  char probe = 0;
  if (!read_probe(done, &probe, error)) return std::nullopt;
  return bytes;
}

}  // namespace velmo::platform
