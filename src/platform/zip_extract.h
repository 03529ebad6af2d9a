// Extraction of named entries from ZIP archives, traditional PKWARE encryption included.
// Every entry is streamed through a fixed buffer into a temporary file in the destination
// and renamed into place only after it was read whole with a good CRC.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/open_file.h"

namespace velmo::platform {

// Owns an archive read from an open file; discards it when it goes out of scope. The file must
// outlive it.
class ZipArchive {
 public:
  // An archive that cannot be read gives an empty object.
  explicit ZipArchive(const ReadOnlyFile& file);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  explicit operator bool() const { return archive_ != nullptr; }
  zip_t* get() const { return archive_; }
  // The libzip error code of a failed open (ZIP_ER_...).
  int error() const { return error_; }

 private:
  struct Source;
  std::unique_ptr<Source> source_;
  zip_t* archive_ = nullptr;
  int error_ = 0;
};

// The last part of a stored entry name, after any folder part (either slash).
std::string entry_last_part(const std::string& stored_name);

// The file that extract() reads for `archive`: the name itself, or with ".zip" added when it has
// no extension.
std::filesystem::path archive_file(const std::filesystem::path& archive);

// Why an extraction failed, as far as the archive and the system tell it.
enum class ExtractFailure {
  None,
  Missing,        // no archive of that name
  Unreadable,     // the archive cannot be opened for reading
  Damaged,        // not an archive, bad data or CRC, an entry longer than it declared, entries
                  // that share bytes
  NothingTaken,   // no entry has an asked name
  WrongPassword,  // an encrypted entry and no password, or not its password
  NotEncrypted,   // a taken entry without encryption where only encrypted ones are taken
  Unsupported,    // compression or encryption this reader does not know
  LinkEntry,      // an asked name is a link (or folder) entry, which is never made
  DiskFull,       // the entry does not fit in the free space, or the disk filled up
  NotWritable,    // the destination refuses new files
  WriteError,     // any other failure to write the entry
  Stopped,        // a stop signal came meanwhile
};

// A failure to write a file in a folder, as its errno tells it: DiskFull, NotWritable or
// WriteError.
ExtractFailure writing_failure(int error);

struct ExtractResult {
  ExtractFailure failure = ExtractFailure::None;
  // The names written into the destination, in order, a failed extraction's included.
  std::vector<std::string> written;
  // With ExtractOptions::keep_open, the files written, open for reading, in the same order.
  std::vector<ReadOnlyFile> files;

  // Hands over the file written under `name`, when it was kept open; an empty one otherwise.
  ReadOnlyFile take_file(const std::string& name);

  bool ok() const { return failure == ExtractFailure::None; }
  explicit operator bool() const { return ok(); }
};

// Told after every buffer written how many bytes of the taken entries are written and how many
// there are in all.
using ExtractProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;
struct ExtractOptions {
  std::optional<std::string> password;
  ExtractProgress progress;
  // Names written (as asked) that are given execute permission through the file written.
  std::vector<std::string> runnable;
  // Whether the files written stay open for reading in the result.
  bool keep_open = false;
  // Whether a taken entry must be encrypted: for an archive whose password is its only check,
  // since libzip reads an entry that needs no password whatever password it is given.
  bool encrypted_only = false;
};

// Extracts every entry of `archive` whose last name part equals one of `names`, ignoring
// letter case, or matches it as a wildcard pattern; entries land in `destination` without
// their folders and replace files of the same name. A stored name is read in the console code
// page, as the format has it by default and Windows tools write it, and, when its bytes are
// UTF-8 (flagged as such or not, as Linux tools write it), in UTF-8 as well: either reading may
// take it. An entry taken by an exact name is written under the name as asked.
// `archive` without an extension is looked for with ".zip" added.
// Fails when the archive cannot be read, its entries share bytes, no entry is taken, or a taken
// entry cannot be extracted; a failed entry leaves nothing behind. Before an entry is written its
// declared size is held against the free space of the destination. Link and folder entries,
// and entries whose last name part is empty, "." or "..", are never written: a taken one fails
// the extraction. `progress`, when given, is told how far it is.
//
// The archive read from `archive`, an open file, and from nothing else.
ExtractResult extract(const ReadOnlyFile& archive, const std::filesystem::path& destination,
                      const std::vector<std::string>& names, const ExtractOptions& options);
// The archive opened by name, read only when it is an ordinary file.
ExtractResult extract(const std::filesystem::path& archive,
                      const std::optional<std::string>& password,
                      const std::filesystem::path& destination,
                      const std::vector<std::string>& names, const ExtractProgress& progress = {});

}  // namespace velmo::platform
