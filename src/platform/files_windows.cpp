// File-system services on Windows; see files.h. Every call is the UTF-16 one; names that the
// launcher lists are converted to the console code page, and a name that code page cannot
// hold is left out, as the launcher could not name it again.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/file_listing.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/wildcard.h"

namespace velmo::platform {
namespace fs = std::filesystem;

namespace {

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

DWORD attributes_of(const fs::path& path) {
  if (path.empty()) return kNoAttributes;
  return GetFileAttributesW(path.c_str());
}

class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

const std::string_view kFolderSeparators = "/\\:";

std::vector<std::string> ordinary_files(const fs::path& folder,
                                        const std::function<bool(const std::string&)>& accept) {
  std::vector<std::string> names;
  const fs::path pattern = (folder.empty() ? fs::path(L".") : folder) / L"*";
  WIN32_FIND_DATAW found;
  FindHandle find(FindFirstFileW(pattern.c_str(), &found));
  if (find.get() == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const fs::path name(found.cFileName);
    if (!fits_console(name)) continue;
    std::string text = console_from_path(name);
    if (accept(text)) names.push_back(std::move(text));
  } while (FindNextFileW(find.get(), &found));
  std::sort(names.begin(), names.end());
  return names;
}

bool file_exists(const fs::path& path) {
  const DWORD attributes = attributes_of(path);
  return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool folder_exists(const fs::path& path) {
  const DWORD attributes = attributes_of(path);
  return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool delete_file(const fs::path& path) {
  const DWORD attributes = attributes_of(path);
  if (attributes == kNoAttributes) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  // As on Linux, a read-only file in a writable folder can be deleted.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  if (DeleteFileW(path.c_str())) return true;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::vector<std::string> list_matching(const std::string& pattern) {
  // Windows' file systems do not tell names apart by letter case.
  return ordinary_files(fs::path(), [&](const std::string& name) {
    return wildcard_match(pattern, name, LetterCase::Ignored);
  });
}

bool append_to_file(const fs::path& path, const std::string& bytes) {
  if (path.empty()) return false;
  // The link itself is opened, never what it points to, and is then refused.
  const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok =
      GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (ok && left > 0) {
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    ok = WriteFile(file, next, chunk, &written, nullptr) != 0;
    next += written;
    left -= written;
  }
  return CloseHandle(file) != 0 && ok;
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  // The local time of that moment, with the daylight-saving rule of its date, as Linux's
  // localtime gives it (FileTimeToLocalFileTime would use today's rule).
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&data.ftLastWriteTime, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return std::nullopt;
  }
  char time[16];
  std::snprintf(time, sizeof time, "%02u:%02u:%02u", local.wHour, local.wMinute, local.wSecond);
  FileStamp stamp;
  stamp.year = local.wYear;
  stamp.month = local.wMonth;
  stamp.day = local.wDay;
  stamp.time_hhmmss = time;
  stamp.size = (static_cast<std::uintmax_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return stamp;
}

std::optional<FileVersion> file_version(const fs::path& path) {
  if (path.empty()) return std::nullopt;
  // Attributes only: a reader, a writer or a deleter of the file is not disturbed.
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO times;
  const bool read = GetFileInformationByHandle(file, &info) &&
                    GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times);
  CloseHandle(file);
  if (!read || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  const auto joined = [](DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
  };
  return FileVersion{info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow),
                     joined(info.nFileSizeHigh, info.nFileSizeLow),
                     static_cast<std::uint64_t>(times.LastWriteTime.QuadPart),
                     static_cast<std::uint64_t>(times.ChangeTime.QuadPart)};
}

std::optional<std::uintmax_t> free_space(const fs::path& folder) {
  ULARGE_INTEGER available{};
  const fs::path where = folder.empty() ? fs::path(L".") : folder;
  // The first figure counts what this user may still write (quotas included).
  if (GetDiskFreeSpaceExW(where.c_str(), &available, nullptr, nullptr) == 0) return std::nullopt;
  return static_cast<std::uintmax_t>(available.QuadPart);
}

}  // namespace velmo::platform
