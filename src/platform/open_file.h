// A file opened once for reading and used through that open file from then on: what a check
// read is what is used, whatever is renamed or linked under the name meanwhile. Only an
// ordinary file is taken; the open never waits (a FIFO under the name would wait for a writer)
// and reads never go past the size the file had when it was opened (a device such as
// /dev/zero has no end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"

namespace velmo::platform {

enum class OpenFailure {
  None,
  Missing,      // no file of that name
  NotOrdinary,  // a folder, a FIFO, a device, a socket
  Unreadable,   // no permission, an I/O error, held by another program
};

// Whether `now` tells the same bytes as `opened`: same file, size and time of the last write.
bool same_bytes(const std::optional<FileVersion>& now, const FileVersion& opened);

class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  // Opens `path` for reading; an empty object with the reason when it cannot be taken.
  static ReadOnlyFile open(const std::filesystem::path& path);
  // Takes over a handle of the system (a descriptor on POSIX, a HANDLE on Windows) that is
  // open for reading an ordinary file.
  static ReadOnlyFile adopt(std::intptr_t handle);
  ~ReadOnlyFile();
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  explicit operator bool() const { return handle_ != kNone; }
  OpenFailure failure() const { return failure_; }
  // Why it could not be opened, as an errno; 0 when no call of the system failed (it is there
  // and is no ordinary file) or when it is open.
  int error() const { return error_; }
  // The size when it was opened; reads end there.
  std::uint64_t size() const { return version_.size; }
  // Which file it is and which write of it, when it was opened.
  const FileVersion& version_when_opened() const { return version_; }

  // Reads up to `count` bytes from `offset`, never past size(); how many were read (0 at the
  // end), or none on a read error, whose errno is then set in `error` when given. Safe from
  // several threads at once.
  std::optional<std::size_t> read_at(std::uint64_t offset, void* buffer, std::size_t count,
                                     int* error = nullptr) const;
  // The whole file, or none when it cannot be read or is larger than `limit`; `error`, when
  // given, is then set as read_at() sets it (EFBIG past the limit).
  std::optional<std::string> read_all(std::uint64_t limit = UINT64_MAX, int* error = nullptr) const;
  // Whether the file still has the bytes it had when it was opened: the same size and time of
  // the last write (whatever was renamed over its name meanwhile).
  bool unchanged() const;

 private:
  static constexpr std::intptr_t kNone = -1;
  static ReadOnlyFile failed(OpenFailure failure, int error);
  // Whether one byte can be read at `offset`, size or no size (the byte is not kept); when it
  // cannot, its errno is set in `error`.
  bool read_probe(std::uint64_t offset, char* byte, int* error) const;
  void close();

  std::intptr_t handle_ = kNone;
  OpenFailure failure_ = OpenFailure::None;
  int error_ = 0;
  FileVersion version_;
};

}  // namespace velmo::platform
