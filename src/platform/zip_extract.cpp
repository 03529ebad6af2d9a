// Extraction of named ZIP entries on libzip; see zip_extract.h.
#include "platform/zip_extract.h"

#include <cstdint>
#include <memory>

#include "platform/names.h"
#include "platform/temp_file.h"
#include "platform/wildcard.h"

namespace velmo::platform {
namespace fs = std::filesystem;

namespace {

// Large enough that the per-call overhead of libzip's layered reads disappears, small enough
// that memory stays flat whatever the size of the entry.
constexpr std::size_t kBufferSize = 256 * 1024;

// MS-DOS attribute bit of a folder entry.
constexpr zip_uint32_t kDosDirectory = 0x10;
constexpr zip_uint32_t kUnixTypeMask = 0170000;
constexpr zip_uint32_t kUnixLink = 0120000;
constexpr zip_uint32_t kUnixDirectory = 0040000;

struct EntryKind {
  bool writable = false;
  bool executable = false;
};

// Folders and links are never written; a UNIX entry with an execute bit stays executable.
EntryKind entry_kind(zip_t* archive, zip_uint64_t index, const std::string& stored_name) {
  EntryKind kind;
  if (!stored_name.empty() && (stored_name.back() == '/' || stored_name.back() == '\\')) {
    return kind;
  }
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return kind;
  if (opsys == ZIP_OPSYS_UNIX) {
    // The UNIX file type and permission bits, as the archive stores them on every system.
    const zip_uint32_t mode = attributes >> 16;
    const zip_uint32_t type = mode & kUnixTypeMask;
    if (type == kUnixLink || type == kUnixDirectory) return kind;
    kind.executable = (mode & 0111) != 0;
  } else if (opsys == ZIP_OPSYS_DOS && (attributes & kDosDirectory) != 0) {
    return kind;
  }
  kind.writable = true;
  return kind;
}

bool safe_file_name(const std::string& name) {
#ifdef _WIN32
  // A colon would name a drive or another stream of a file.
  if (name.find(':') != std::string::npos) return false;
#endif
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

// The name an entry is written under, or none when no asked name takes it. An exact name
// wins over a pattern and gives the name as asked; a pattern keeps the stored name.
std::optional<std::string> output_name(const std::string& last_part,
                                       const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (equals_ignoring_case(last_part, name)) return name;
  }
  for (const auto& name : names) {
    if (has_wildcard(name) && wildcard_match(name, last_part, LetterCase::Ignored)) {
      return last_part;
    }
  }
  return std::nullopt;
}

// Bytes written of the taken entries, for the caller's progress.
struct Progress {
  const ExtractProgress& report;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  void add(std::uint64_t bytes) {
    done += bytes;
    if (report) report(done, total);
  }
};

// The sizes of the entries that `names` take, as their headers declare them.
std::uint64_t declared_size(zip_t* archive, zip_uint64_t count,
                            const std::vector<std::string>& names) {
  std::uint64_t total = 0;
  for (zip_uint64_t index = 0; index < count; ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0 || stat.name == nullptr)
      continue;
    if ((stat.valid & ZIP_STAT_SIZE) == 0) continue;
    if (output_name(entry_last_part(stat.name), names)) total += stat.size;
  }
  return total;
}

bool extract_entry(zip_t* archive, zip_uint64_t index, const char* password, bool executable,
                   const fs::path& target, std::vector<char>& buffer, Progress& progress) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) return false;

  ZipEntryReader reader(archive, index, password);
  if (!reader) return false;
  auto temp = TempFile::create(target.parent_path(), executable ? 0755 : 0644);
  if (!temp) return false;

  // libzip checks the CRC when the last byte has been read, so the entry counts as good only
  // once zip_fread has reported its end without an error.
  std::uint64_t total = 0;
  for (;;) {
    zip_int64_t got = zip_fread(reader.get(), buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) break;
    if (!temp->write_all(buffer.data(), static_cast<std::size_t>(got))) return false;
    total += static_cast<std::uint64_t>(got);
    progress.add(static_cast<std::uint64_t>(got));
  }
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && total != stat.size) return false;
  return temp->commit(target);
}

}  // namespace

ZipArchive::ZipArchive(const fs::path& path) {
#ifdef _WIN32
  // The UTF-16 name as it is: libzip's narrow names would be another code page.
  zip_error_t source_error;
  zip_error_init(&source_error);
  zip_source_t* source = zip_source_win32w_create(path.c_str(), 0, -1, &source_error);
  zip_error_fini(&source_error);
  if (source == nullptr) return;
  zip_error_t open_error;
  zip_error_init(&open_error);
  archive_ = zip_open_from_source(source, ZIP_RDONLY, &open_error);
  zip_error_fini(&open_error);
  if (archive_ == nullptr) zip_source_free(source);
#else
  int error = 0;
  archive_ = zip_open(path.c_str(), ZIP_RDONLY, &error);
#endif
}

ZipArchive::~ZipArchive() {
  if (archive_ != nullptr) zip_discard(archive_);
}

ZipEntryReader::ZipEntryReader(zip_t* archive, zip_uint64_t index, const char* password)
    : file_(zip_fopen_index_encrypted(archive, index, 0, password)) {}

ZipEntryReader::~ZipEntryReader() {
  if (file_ != nullptr) zip_fclose(file_);
}

std::string entry_last_part(const std::string& stored_name) {
  auto slash = stored_name.find_last_of("/\\");
  return slash == std::string::npos ? stored_name : stored_name.substr(slash + 1);
}

fs::path archive_file(const fs::path& archive) {
  fs::path archive_path = archive;
  if (!archive_path.filename().has_extension()) archive_path += ".zip";
  return archive_path;
}

bool extract(const fs::path& archive, const std::optional<std::string>& password,
             const fs::path& destination, const std::vector<std::string>& names,
             const ExtractProgress& progress) {
  ZipArchive zip(archive_file(archive));
  if (!zip) return false;
  zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (count < 0) return false;

  const char* key = password ? password->c_str() : nullptr;
  std::vector<char> buffer(kBufferSize);
  Progress written{progress};
  if (progress) written.total = declared_size(zip.get(), static_cast<zip_uint64_t>(count), names);
  bool taken = false;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    const char* raw_name = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
    if (raw_name == nullptr) return false;
    const std::string stored_name = raw_name;
    const std::string last_part = entry_last_part(stored_name);
    if (!safe_file_name(last_part)) continue;
    auto name = output_name(last_part, names);
    if (!name || !safe_file_name(*name)) continue;
    EntryKind kind = entry_kind(zip.get(), index, stored_name);
    if (!kind.writable) continue;

    taken = true;
    const fs::path target = destination / path_from_console(*name);
    if (!extract_entry(zip.get(), index, key, kind.executable, target, buffer, written)) {
      return false;
    }
  }
  if (taken && progress) progress(written.total, written.total);
  return taken;
}

}  // namespace velmo::platform
