// The text files of the product, the same on every system: read and written whole, with the
// end-of-file byte, through the platform's own reading and atomic replacement.
#include "platform/files.h"

#include <cerrno>

#include "platform/open_file.h"
#include "platform/temp_file.h"

namespace velmo::platform {

namespace fs = std::filesystem;

std::optional<std::string> read_whole_file(const fs::path& path) {
  return ReadOnlyFile::open(path).read_all();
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

}  // namespace velmo::platform
