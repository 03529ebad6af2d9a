// Extraction of named ZIP entries on libzip; see zip_extract.h.
#include "platform/zip_extract.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/stop_signals.h"
#include "platform/temp_file.h"
#include "platform/wildcard.h"
#include "platform/zip_entry_stream.h"
#include "platform/zip_layout.h"

namespace velmo::platform {
namespace fs = std::filesystem;

namespace {

// Large enough that the system calls per byte disappear, small enough that memory stays flat
// whatever the size of the entry.
constexpr std::size_t kBufferSize = 256 * 1024;

// The stored bytes of an entry and what they give, shared by the entries of one extraction.
struct Buffers {
  std::vector<unsigned char> input = std::vector<unsigned char>(kBufferSize);
  std::vector<unsigned char> output = std::vector<unsigned char>(kBufferSize);
};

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
EntryKind entry_kind(zip_t* archive, zip_uint64_t index) {
  EntryKind kind;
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

bool encrypted(zip_t* archive, zip_uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  return zip_stat_index(archive, index, 0, &stat) == 0 &&
         (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
}

bool safe_file_name(const std::string& name) {
#ifdef _WIN32
  // A colon would name a drive or another stream of a file.
  if (name.find(':') != std::string::npos) return false;
#endif
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

// A stored name may be in the console code page (the format's default, what Windows tools
// write) or in UTF-8, flagged as such or not (Info-ZIP zip on Linux stores the file system's
// bytes without the flag); the flag is not needed to tell them apart, as bytes beyond ASCII are
// seldom UTF-8 by chance.
class StoredNames {
 public:
  StoredNames() {
    try {
      from_utf8_ = std::make_unique<Converter>("CP850", "UTF-8");
    } catch (const std::runtime_error&) {
      // Without the conversion names are read as they are stored.
    }
  }

  // The names in the console code page that `stored` may stand for: its UTF-8 reading first,
  // when its bytes are UTF-8 beyond ASCII and the code page holds every character, then its
  // bytes as they are.
  std::vector<std::string> readings(const std::string& stored) {
    std::vector<std::string> names;
    const bool ascii = std::all_of(stored.begin(), stored.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii && from_utf8_) {
      bool lost = false;
      std::string console = from_utf8_->convert(stored, &lost);
      if (!lost) names.push_back(std::move(console));
    }
    names.push_back(stored);
    return names;
  }

 private:
  std::unique_ptr<Converter> from_utf8_;
};

// The name an entry is written under, or none when no asked name takes it. An exact name
// wins over a pattern and gives the name as asked; a pattern keeps the stored name, in the
// reading that it matched.
std::optional<std::string> output_name(const std::vector<std::string>& readings,
                                       const std::vector<std::string>& names) {
  for (const auto& reading : readings) {
    for (const auto& name : names) {
      if (equals_ignoring_case(reading, name)) return name;
    }
  }
  for (const auto& reading : readings) {
    for (const auto& name : names) {
      if (has_wildcard(name) && wildcard_match(name, reading, LetterCase::Ignored)) {
        return reading;
      }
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
                            const std::vector<std::string>& names, StoredNames& stored_names) {
  std::uint64_t total = 0;
  for (zip_uint64_t index = 0; index < count; ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0 || stat.name == nullptr)
      continue;
    if ((stat.valid & ZIP_STAT_SIZE) == 0) continue;
    if (output_name(stored_names.readings(entry_last_part(stat.name)), names)) {
      total += stat.size;
    }
  }
  return total;
}

ExtractFailure extract_entry(const ReadOnlyFile& file, zip_t* archive, zip_uint64_t index,
                             const EntryPlace& place, const std::optional<std::string>& password,
                             bool executable, bool runnable, const fs::path& target,
                             Buffers& buffers, Progress& progress,
                             std::vector<ReadOnlyFile>* kept) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) return ExtractFailure::Damaged;
  constexpr zip_uint64_t kNeeded =
      ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  if ((stat.valid & kNeeded) != kNeeded) return ExtractFailure::Damaged;

  ZipEntryStream entry(file, EntryFacts{stat.comp_method, stat.encryption_method, stat.crc, place},
                       buffers.input);
  if (const auto failure = entry.open(password); failure != ExtractFailure::None) return failure;
  // A small package may declare entries far larger than itself: one that cannot fit is refused
  // before a byte is written, so that it never fills the disk under other programs.
  const fs::path folder = target.parent_path();
  const auto free = free_space(folder);
  if (free && stat.size > *free) return ExtractFailure::DiskFull;
  errno = 0;
  auto temp = TempFile::create(folder, executable ? 0755 : 0644);
  if (!temp) return writing_failure(errno);

  // The CRC is checked once the data has ended, so the entry counts as good only once the
  // stream has told its end without a failure.
  std::uint64_t total = 0;
  for (;;) {
    std::size_t got = 0;
    const auto failure = entry.read(buffers.output.data(), buffers.output.size(), got);
    if (failure != ExtractFailure::None) return failure;
    if (got == 0) break;
    // Asked to stop: the temporary file goes with `temp`, nothing is left half written.
    if (stop_signal() != 0) return ExtractFailure::Stopped;
    total += got;
    // More than it declared is damage; the free space was held against the declared size.
    if (total > stat.size) return ExtractFailure::Damaged;
    if (!temp->write_all(buffers.output.data(), got)) return writing_failure(temp->error());
    progress.add(got);
  }
  if (total != stat.size) return ExtractFailure::Damaged;
  if (runnable && !temp->make_runnable()) return writing_failure(temp->error());
  if (kept) {
    auto kept_file = temp->commit_keeping_open(target);
    if (!kept_file) return writing_failure(temp->error());
    kept->push_back(std::move(*kept_file));
    return ExtractFailure::None;
  }
  if (!temp->commit(target)) return writing_failure(temp->error());
  return ExtractFailure::None;
}

}  // namespace

// libzip reads the archive through this source, from the open file alone and never past the
// size it had when opened. Small reads (libzip asks for a few KiB at a time) are served from a
// buffer, so that they cost no system call each.
struct ZipArchive::Source {
  explicit Source(const ReadOnlyFile& opened) : file(opened) { zip_error_init(&error); }
  ~Source() { zip_error_fini(&error); }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  zip_int64_t read(void* data, zip_uint64_t length) {
    auto* out = static_cast<unsigned char*>(data);
    zip_uint64_t done = 0;
    while (done < length && offset < file.size()) {
      if (offset >= buffer_start && offset < buffer_start + buffered) {
        const std::uint64_t from = offset - buffer_start;
        const std::uint64_t take = std::min<std::uint64_t>(buffered - from, length - done);
        std::memcpy(out + done, buffer.data() + from, static_cast<std::size_t>(take));
        done += take;
        offset += take;
        continue;
      }
      const auto got = file.read_at(offset, buffer.data(), buffer.size());
      if (!got) {
        zip_error_set(&error, ZIP_ER_READ, EIO);
        return -1;
      }
      if (*got == 0) break;  // shortened since it was opened
      buffer_start = offset;
      buffered = *got;
    }
    return static_cast<zip_int64_t>(done);
  }

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length,
                              zip_source_cmd_t command) {
    Source& source = *static_cast<Source*>(state);
    switch (command) {
      case ZIP_SOURCE_OPEN:
        source.offset = 0;
        return 0;
      case ZIP_SOURCE_READ:
        return source.read(data, length);
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t)) {
          zip_error_set(&source.error, ZIP_ER_INVAL, 0);
          return -1;
        }
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = source.file.size();
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source.error, data, length);
      case ZIP_SOURCE_SEEK: {
        const zip_int64_t at = zip_source_seek_compute_offset(source.offset, source.file.size(),
                                                              data, length, &source.error);
        if (at < 0) return -1;
        source.offset = static_cast<std::uint64_t>(at);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(source.offset);
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&source.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  const ReadOnlyFile& file;
  zip_error_t error;
  std::uint64_t offset = 0;
  std::vector<unsigned char> buffer = std::vector<unsigned char>(64 * 1024);
  std::uint64_t buffer_start = 0;
  std::size_t buffered = 0;
};

ZipArchive::ZipArchive(const ReadOnlyFile& file) : source_(std::make_unique<Source>(file)) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&Source::callback, source_.get(), &error);
  if (source != nullptr) {
    archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive_ == nullptr) zip_source_free(source);
  }
  error_ = zip_error_code_zip(&error);
  zip_error_fini(&error);
}

ZipArchive::~ZipArchive() {
  if (archive_ != nullptr) zip_discard(archive_);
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

ExtractFailure writing_failure(int error) {
  switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      return ExtractFailure::DiskFull;
    case EACCES:
    case EPERM:
#ifdef EROFS
    case EROFS:
#endif
      return ExtractFailure::NotWritable;
    default:
      return ExtractFailure::WriteError;
  }
}

ReadOnlyFile ExtractResult::take_file(const std::string& name) {
  for (std::size_t i = 0; i < written.size() && i < files.size(); ++i) {
    if (written[i] == name) return std::move(files[i]);
  }
  return ReadOnlyFile();
}

ExtractResult extract(const ReadOnlyFile& archive, const fs::path& destination,
                      const std::vector<std::string>& names, const ExtractOptions& options) {
  ExtractResult result;
  auto fail = [&](ExtractFailure failure) {
    result.failure = failure;
    return std::move(result);
  };
  if (!archive) {
    return fail(archive.failure() == OpenFailure::Missing ? ExtractFailure::Missing
                                                          : ExtractFailure::Unreadable);
  }
  ZipArchive zip(archive);
  if (!zip) {
    const bool not_an_archive = zip.error() == ZIP_ER_NOZIP || zip.error() == ZIP_ER_INCONS;
    return fail(not_an_archive ? ExtractFailure::Damaged : ExtractFailure::Unreadable);
  }
  zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  const auto places = count < 0 ? std::nullopt : entry_places(archive, zip.get());
  if (!places) return fail(ExtractFailure::Damaged);

  Buffers buffers;
  Progress written{options.progress};
  StoredNames stored_names;
  if (options.progress) {
    written.total = declared_size(zip.get(), static_cast<zip_uint64_t>(count), names, stored_names);
  }
  bool taken = false;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    const char* raw_name = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
    if (raw_name == nullptr) return fail(ExtractFailure::Damaged);
    // A folder entry ("dir/") has no last part and so no name that could be asked for.
    const std::string last_part = entry_last_part(raw_name);
    if (!safe_file_name(last_part)) continue;
    auto name = output_name(stored_names.readings(last_part), names);
    if (!name || !safe_file_name(*name)) continue;

    taken = true;
    // Asked for, yet never to be made: the extraction cannot give what was asked.
    const EntryKind kind = entry_kind(zip.get(), index);
    if (!kind.writable) return fail(ExtractFailure::LinkEntry);
    if (options.encrypted_only && !encrypted(zip.get(), index)) {
      return fail(ExtractFailure::NotEncrypted);
    }
    const fs::path target = destination / path_from_console(*name);
    const bool runnable = std::find(options.runnable.begin(), options.runnable.end(), *name) !=
                          options.runnable.end();
    const ExtractFailure failure = extract_entry(
        archive, zip.get(), index, (*places)[index], options.password, kind.executable, runnable,
        target, buffers, written, options.keep_open ? &result.files : nullptr);
    if (failure != ExtractFailure::None) return fail(failure);
    result.written.push_back(*name);
  }
  if (!taken) return fail(ExtractFailure::NothingTaken);
  if (options.progress) options.progress(written.total, written.total);
  return result;
}

ExtractResult extract(const fs::path& archive, const std::optional<std::string>& password,
                      const fs::path& destination, const std::vector<std::string>& names,
                      const ExtractProgress& progress) {
  const ReadOnlyFile file = ReadOnlyFile::open(archive_file(archive));
  return extract(file, destination, names, ExtractOptions{password, progress, {}, false});
}

}  // namespace velmo::platform
