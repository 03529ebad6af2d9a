// A file written under a temporary name beside its final place and renamed into place only
// when it is complete, so that a failure or a crash never leaves half a file under the final
// name. Shared by the archive extraction and the whole-file writes.
//
// The temporary name is ".velmo-<process id>-<machine tag>-<16 hex digits>.part": a run killed
// while it writes leaves such a file, and the next run on the same machine that holds the
// folder's lock removes it (remove_stale_temp_files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/folder_lock.h"
#include "platform/open_file.h"
#include "platform/unique_fd.h"

namespace velmo::platform {

class TempFile {
 public:
  // A new, empty file with a unique name in `folder`, created exclusively; none when the folder
  // cannot take a file (errno tells why). `mode` is subject to the umask.
  static std::optional<TempFile> create(const std::filesystem::path& folder, unsigned mode = 0644);

  ~TempFile();  // removes the file unless it was committed
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Writes all of `size` bytes, going on after short writes and interruptions.
  bool write_all(const void* data, std::size_t size);
  // Closes the file and renames it to `final_path` (same folder), replacing what is there.
  // On failure the temporary file is removed.
  bool commit(const std::filesystem::path& final_path);
  // The same, and the file stays open for reading: what was written is read back through the
  // open file, never through its name, which someone else may have replaced by then.
  std::optional<ReadOnlyFile> commit_keeping_open(const std::filesystem::path& final_path);
  // Gives execute permission to everyone through the open file (on Windows there is none to
  // give); a link put in its place is never followed.
  bool make_runnable();
  const std::filesystem::path& path() const { return path_; }
  // The errno of the last write or commit that failed; 0 when none did.
  int error() const { return error_; }

 private:
  TempFile(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  UniqueFd fd_;
  std::filesystem::path path_;
  bool done_ = false;
  int error_ = 0;
};

// Removes the temporary files of this machine from the folder whose lock `held` holds, before
// the holder writes any of its own. No other launcher of this machine can be writing there
// then, so each of them is stale whatever process its name names: a killed launcher's files
// close, and its lock goes with them, before its process id does. (A configuration form that
// saves velmo.ini there meanwhile, outside the lock, may lose its file and says that it could
// not save.) Nothing else goes: files of other machines, whose launchers the lock keeps out
// only where the network file system carries it, any other name, anything but a plain file;
// and nothing at all without the lock held. Returns how many were removed.
int remove_stale_temp_files(const FolderLock& held);

// A temporary name of this process on this machine: ".velmo-<pid>-<machine tag>-<16 hex>.part".
std::string temp_file_name(std::uint64_t random);
// The process id in a temporary name made on this machine; none for any other name.
std::optional<long> temp_file_owner(const std::string& name);

}  // namespace velmo::platform
