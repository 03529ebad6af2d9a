// Temporary files renamed into place, the same on every system over each one's few operations
// (temp_file_os.h); and the shape of their names. See temp_file.h.
#include "platform/temp_file.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <string_view>

#include "platform/process.h"
#include "platform/temp_file_os.h"

namespace velmo::platform {
namespace {

// Each file goes through create(), then write_all(), then a commit that closes it and renames it
// over the final path. done_ tells who still has a file to clean up: it is set in a moved-from
// object and by commit() whatever the outcome, and the destructor removes the file only while it
// is clear. temp_file_owner() takes apart the names that temp_file_name() builds, so the two must
// change together.
constexpr std::string_view kPrefix = ".velmo-";
constexpr std::string_view kSuffix = ".part";

bool all_hex(std::string_view text, std::size_t count) {
  if (text.size() != count) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      path_(std::move(other.path_)),
      done_(other.done_),
      error_(other.error_) {
  // create() itself moves the object into the optional it returns; without this the moved-from
  // object's destructor would go on to remove a path it no longer owns.
  other.done_ = true;
}

std::optional<TempFile> TempFile::create(const std::filesystem::path& folder, unsigned mode) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  const std::filesystem::path base = folder.empty() ? std::filesystem::path(".") : folder;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / temp_file_name(generator());
    const int fd = temp_os::create_new(candidate, mode);
    if (fd >= 0) return TempFile(UniqueFd(fd), std::move(candidate));
    // Only a taken name is worth another random number; any other error ends the search at once,
    // with its errno for the caller.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

TempFile::~TempFile() {
  if (done_) return;
  fd_.close();
  temp_os::remove(path_);
}

bool TempFile::write_all(const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const long written = temp_os::write_some(fd_.get(), next, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    // A short write only moves the window on: when 4 of 10 bytes went, the next call gets the last
    // 6.
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool TempFile::commit(const std::filesystem::path& final_path) {
  if (done_) return false;
  // The rename is skipped when the close fails, so data that may be incomplete never replaces the
  // file at final_path.
  const bool ok = fd_.close() && temp_os::rename_over(path_, final_path);
  if (!ok) {
    // Read before remove(), which can overwrite the system's last error.
    error_ = temp_os::commit_error();
    temp_os::remove(path_);
  }
  // Set after a failure too: the file is gone by then, and a second commit must be refused.
  done_ = true;
  return ok;
}

std::optional<ReadOnlyFile> TempFile::commit_keeping_open(const std::filesystem::path& final_path) {
  if (done_) return std::nullopt;
  // A second handle of the same open file: closing the descriptor still reports a late write
  // error, as commit() relies on.
  const std::optional<std::intptr_t> kept = temp_os::second_handle(fd_.get());
  if (!kept) {
    error_ = errno;
    return std::nullopt;
  }
  if (!commit(final_path)) {
    // commit() closed only its own descriptor, so the second handle would leak here.
    temp_os::close_handle(*kept);
    return std::nullopt;
  }
  ReadOnlyFile file = ReadOnlyFile::adopt(*kept);
  if (!file) return std::nullopt;
  return file;
}

bool TempFile::make_runnable() {
  if (temp_os::add_execute(fd_.get())) return true;
  error_ = errno;
  return false;
}

std::string temp_file_name(std::uint64_t random) {
  char name[96];
  // data() can serve %s because both views cover whole null-terminated literals. The padding keeps
  // the random part at 16 digits: 255 gives 00000000000000ff.
  std::snprintf(name, sizeof name, "%s%ld-%s-%016llx%s", kPrefix.data(), current_process_id(),
                machine_tag().c_str(), static_cast<unsigned long long>(random), kSuffix.data());
  return name;
}

std::optional<long> temp_file_owner(const std::string& name) {
  std::string_view rest(name);
  if (rest.size() <= kPrefix.size() + kSuffix.size() || !rest.starts_with(kPrefix) ||
      !rest.ends_with(kSuffix)) {
    return std::nullopt;
  }
  rest.remove_prefix(kPrefix.size());
  rest.remove_suffix(kSuffix.size());
  // <pid>-<machine tag>-<random>
  const auto first = rest.find('-');
  if (first == 0 || first == std::string_view::npos || first > 18) return std::nullopt;
  long pid = 0;
  for (char c : rest.substr(0, first)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  rest.remove_prefix(first + 1);
  // Exactly 25 characters must be left: the tag at 0 to 7, a dash at 8, the random part at 9 to
  // 24. The length is tested first, so rest[8] exists.
  if (rest.size() != 8 + 1 + 16 || rest[8] != '-' || !all_hex(rest.substr(0, 8), 8) ||
      !all_hex(rest.substr(9), 16)) {
    return std::nullopt;
  }
  // A folder may be shared with other machines, whose process ids mean nothing here.
  if (rest.substr(0, 8) != machine_tag()) return std::nullopt;
  return pid;
}

}  // namespace velmo::platform
