// The shape of the temporary names, the same on every system; see temp_file.h.
#include <cstdio>
#include <string_view>

#include "platform/process.h"
#include "platform/temp_file.h"

namespace velmo::platform {
namespace {

// Builds temporary names and reads the process id back out of them. The two functions must change
// together: temp_file_owner checks the prefix, the suffix and the fixed field widths that
// temp_file_name writes, and refuses a name whose tag is not this machine's. The move constructor
// shared by all systems is here too.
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
  // The moved-from object must not remove the file that the new one now owns.
  other.done_ = true;
}

std::string temp_file_name(std::uint64_t random) {
  char name[96];
  std::snprintf(name, sizeof name, "%s%ld-%s-%016llx%s", kPrefix.data(), current_process_id(),
                machine_tag().c_str(), static_cast<unsigned long long>(random), kSuffix.data());
  return name;
}

std::optional<long> temp_file_owner(const std::string& name) {
  std::string_view rest(name);
  // The sum, 7 + 5 = 12, also keeps prefix and suffix from overlapping and the middle from being
  // empty.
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
  // The length, 25, is checked first, so that the index and both substr calls stay in range.
  if (rest.size() != 8 + 1 + 16 || rest[8] != '-' || !all_hex(rest.substr(0, 8), 8) ||
      !all_hex(rest.substr(9), 16)) {
    return std::nullopt;
  }
  // A folder may be shared with other machines, whose process ids mean nothing here.
  if (rest.substr(0, 8) != machine_tag()) return std::nullopt;
  return pid;
}

}  // namespace velmo::platform
