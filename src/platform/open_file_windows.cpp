// Files opened once for reading, on Windows; see open_file.h. Others may still read, write,
// rename or delete the file while it is held (as the C run-time's opens allowed); a write shows
// in unchanged().
#include <windows.h>

#include "platform/errno_windows.h"
#include "platform/open_file.h"

namespace velmo::platform {
namespace {

// Holds a file by its Win32 handle and works from the version recorded when adopt() took it. The
// same version_of() decides whether a handle is accepted and what unchanged() compares later. Each
// read passes its offset in an OVERLAPPED, so it does not depend on where another read left the
// file position. Failed opens and reads report their cause through errno_of().
HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::uint64_t joined(DWORD high, DWORD low) {
  // Widened before the shift, which a 32-bit DWORD could not take: high 1 and low 2 give
  // 0x100000002.
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

std::optional<FileVersion> version_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO times;
  // Two queries are needed: the first gives volume, index and size but no change time, which
  // FILE_BASIC_INFO has.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      !GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  return FileVersion{info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow),
                     joined(info.nFileSizeHigh, info.nFileSizeLow),
                     static_cast<std::uint64_t>(times.LastWriteTime.QuadPart),
                     static_cast<std::uint64_t>(times.ChangeTime.QuadPart)};
}

}  // namespace

ReadOnlyFile ReadOnlyFile::open(const std::filesystem::path& path) {
  if (path.empty()) return failed(OpenFailure::Missing, 0);
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return failed(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                      ? OpenFailure::Missing
                      : OpenFailure::Unreadable,
                  errno_of(error));
  }
  return adopt(reinterpret_cast<std::intptr_t>(file));
}

ReadOnlyFile ReadOnlyFile::adopt(std::intptr_t handle) {
  const auto version = version_of(native(handle));
  if (!version) {
    // The handle is given up by the caller even when it is refused.
    CloseHandle(native(handle));
    return failed(OpenFailure::NotOrdinary, 0);
  }
  ReadOnlyFile file;
  file.handle_ = handle;
  file.version_ = *version;
  return file;
}

void ReadOnlyFile::close() {
  if (handle_ != kNone) CloseHandle(native(handle_));
  handle_ = kNone;
}

std::optional<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset, void* buffer,
                                                 std::size_t count, int* error) const {
  if (!*this) return std::nullopt;
  if (offset >= size()) return 0;
  if (count > size() - offset) count = static_cast<std::size_t>(size() - offset);
  // ReadFile counts in a DWORD: 4 GiB would be cut to 0 and look like the end of the file. A short
  // read is allowed, and read_all() goes on after it, so 3 GiB take at least three calls.
  if (count > 0x40000000) count = 0x40000000;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!ReadFile(native(handle_), buffer, static_cast<DWORD>(count), &got, &at)) {
    const DWORD cause = GetLastError();
    // A read at an explicit offset fails with this error at the end of the file. As `offset` is
    // below the recorded size, the file has been shortened since.
    if (cause == ERROR_HANDLE_EOF) return 0;
    if (error != nullptr) *error = errno_of(cause);
    return std::nullopt;
  }
  return static_cast<std::size_t>(got);
}

bool ReadOnlyFile::read_probe(std::uint64_t offset, char* byte, int* error) const {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (ReadFile(native(handle_), byte, 1, &got, &at)) return true;
  const DWORD cause = GetLastError();
  // The expected answer when read_all() probes just after the last byte, so it counts as readable.
  if (cause == ERROR_HANDLE_EOF) return true;
  if (error != nullptr) *error = errno_of(cause);
  return false;
}

bool ReadOnlyFile::unchanged() const {
  return *this && same_bytes(version_of(native(handle_)), version_);
}

}  // namespace velmo::platform
