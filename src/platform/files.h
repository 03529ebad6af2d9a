// The file-system services of the launcher: existence tests, deleting, listing by wildcard,
// whole-file reads and writes with the end-of-file byte, and the stamp of a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmo::platform {

// The end-of-file byte that whole-file text writes append and reads drop.
inline constexpr char kEndOfFile = '\x1A';

// An ordinary file (a link to one counts).
bool file_exists(const std::filesystem::path& path);
bool folder_exists(const std::filesystem::path& path);
// Deletes a file; true when no file is left under that name (a missing one is no error).
// Folders are never deleted.
bool delete_file(const std::filesystem::path& path);

// Names of the ordinary files of the current folder (not folders, nor links to folders) that
// match `pattern` ("*" any run of characters, "?" one character), letter case as the file
// system treats it (on Linux: exact). Sorted by name.
std::vector<std::string> list_matching(const std::string& pattern);
// Deletes every ordinary file of the current folder matching `pattern`; failures are not
// reported. An empty pattern, or one naming a folder part, does nothing.
void delete_matching(const std::string& pattern);

// The bytes of an ordinary file, or none when it cannot be read: missing, not an ordinary file
// (a folder, a FIFO, a device), no permission, an I/O error. Never waits for a writer, and never
// reads past the size the file had when it was opened. On failure `error`, when given, is set
// to the errno that tells why, or 0 when no call of the system failed (no ordinary file).
std::optional<std::string> read_whole_file(const std::filesystem::path& path, int* error = nullptr);
// The bytes of a file less one trailing end-of-file byte; a file that cannot be read reads as
// empty.
std::string read_text_file(const std::filesystem::path& path);
// Writes `bytes` and one end-of-file byte as the whole file, through a temporary file renamed
// into place, so that the old content stays whole until the new one is. On failure `error`,
// when given, is set to the errno that tells why.
bool write_text_file(const std::filesystem::path& path, const std::string& bytes,
                     int* error = nullptr);

// Appends `bytes` to the ordinary file `path`, made when missing; false, with nothing written,
// when the name is a link, a FIFO, a device or anything else. Never waits for a reader.
bool append_to_file(const std::filesystem::path& path, const std::string& bytes);

// Date and time of the last write, in local time, and the size in bytes.
struct FileStamp {
  int year = 0, month = 0, day = 0;
  std::string time_hhmmss;  // "HH:MM:SS", 24-hour clock
  std::uintmax_t size = 0;
};
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// Which file a name stands for and which write of it: equal versions mean the same file with
// the same bytes, for a file that is replaced takes another identity and every write moves
// its change time, which no user can set back.
struct FileVersion {
  std::uint64_t device = 0, file = 0, size = 0, modified = 0, changed = 0;
  bool operator==(const FileVersion&) const = default;
};
std::optional<FileVersion> file_version(const std::filesystem::path& path);

// The actual name of the ordinary file in `folder` whose name equals `name` ignoring letter
// case; the exact name wins when there are several.
std::optional<std::string> find_ignoring_case(const std::filesystem::path& folder,
                                              const std::string& name);

// Bytes that an ordinary user may still write in `folder`; none when it cannot be told.
std::optional<std::uintmax_t> free_space(const std::filesystem::path& folder);

// The current folder; empty when it cannot be told (it was removed, say).
std::filesystem::path current_folder();

}  // namespace velmo::platform
