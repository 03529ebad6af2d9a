// The file services that are the same on every system: the product's text files read and
// written whole, with the end-of-file byte, through the platform's own reading and atomic
// replacement; deleting and finding files by name over each system's listing.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>

#include "platform/file_listing.h"
#include "platform/names.h"
#include "platform/open_file.h"
#include "platform/temp_file.h"
#include "platform/wildcard.h"

namespace velmo::platform {

namespace fs = std::filesystem;

std::optional<std::string> read_whole_file(const fs::path& path, int* error) {
  return ReadOnlyFile::open(path).read_all(UINT64_MAX, error);
}

std::string read_text_file(const fs::path& path) {
  std::string bytes = read_whole_file(path).value_or(std::string());
  if (!bytes.empty() && bytes.back() == kEndOfFile) bytes.pop_back();
  return bytes;
}

bool write_text_file(const fs::path& path, const std::string& bytes, int* error) {
  auto fail = [error](int cause) {
    if (error != nullptr) *error = cause;
    return false;
  };
  if (path.empty()) return fail(ENOENT);
  if (folder_exists(path)) return fail(EISDIR);
  errno = 0;
  auto temp = TempFile::create(path.parent_path());
  if (!temp) return fail(errno);
  const char end = kEndOfFile;
  if (temp->write_all(bytes.data(), bytes.size()) && temp->write_all(&end, 1) &&
      temp->commit(path)) {
    return true;
  }
  return fail(temp->error());
}

void delete_matching(const std::string& pattern) {
  if (pattern.empty() || pattern.find_first_of(kFolderSeparators) != std::string::npos) return;
  for (const auto& name : list_matching(pattern)) {
    const fs::path path = path_from_console(name);
    // Another process may have removed or replaced it since the listing.
    if (file_exists(path)) delete_file(path);
  }
}

std::optional<std::string> find_ignoring_case(const fs::path& folder, const std::string& name) {
  auto found = ordinary_files(
      folder, [&](const std::string& candidate) { return equals_ignoring_case(candidate, name); });
  if (found.empty()) return std::nullopt;
  auto exact = std::find(found.begin(), found.end(), name);
  return exact != found.end() ? *exact : found.front();
}

fs::path current_folder() {
  std::error_code error;
  fs::path folder = fs::current_path(error);
  return error ? fs::path() : folder;
}

}  // namespace velmo::platform
