// Identifier checks and derived names for the table driver.
#include "data/sqldriver/names.h"

#include <algorithm>
#include <cstdio>

namespace velmo::sqldriver {
namespace {

// Checks names from callers and folds their case, then derives index, column and sequence names
// from them. The tests use ASCII ranges, so quotes, spaces and accented letters are refused
// whatever the locale. The derived names rest on a fixed hash, so separate processes arrive at the
// same ones; changing the hash or a format would leave existing database objects unfound. The
// deriving functions check nothing themselves and rely on names that have passed the checks.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

bool word_of(std::string_view name, std::size_t max, bool first_underscore) {
  if (name.empty() || name.size() > max) return false;
  if (!is_letter(name[0]) && !(first_underscore && name[0] == '_')) return false;
  return std::all_of(name.begin(), name.end(), is_word);
}

// Compares case-sensitively, so the name must be lowered first or "VELMO_x" would pass.
bool has_own_prefix(std::string_view lower) {
  return lower.substr(0, kOwnPrefix.size()) == kOwnPrefix;
}

}  // namespace

std::optional<std::string> table_name(std::string_view name) {
  if (!word_of(name, 48, false)) return std::nullopt;
  std::string lower = to_lower(name);
  if (has_own_prefix(lower)) return std::nullopt;
  return lower;
}

std::optional<std::string> column_name(std::string_view name) {
  if (!word_of(name, 30, false)) return std::nullopt;
  std::string lower = to_lower(name);
  if (has_own_prefix(lower)) return std::nullopt;
  return lower;
}

std::optional<std::string> tag_name(std::string_view name) {
  // Unlike the other names, a tag may start with a digit; derived names put a prefix before it.
  if (name.empty() || name.size() > 10 || !std::all_of(name.begin(), name.end(), is_word))
    return std::nullopt;
  return to_upper(name);
}

std::optional<std::string> alias_name(std::string_view name) {
  if (!word_of(name, 32, true)) return std::nullopt;
  return to_upper(name);
}

std::uint64_t stable_hash(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  // Unsigned, since a signed char above 127 would extend its sign into the high bits and change
  // the hash.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::int32_t stable_hash32(std::string_view text) {
  const std::uint64_t h = stable_hash(text);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(h ^ (h >> 32)));
}

std::string hex16(std::uint64_t value) {
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
  return buffer;
}

std::string index_name(const std::string& table, const std::string& bag, const std::string& tag) {
  // Readable where it fits the engines' 63-character limit; the bag's hash keeps two bags of
  // one table apart.
  const std::string bag_hash = hex16(stable_hash(bag)).substr(0, 8);
  // With a 10-character tag, a table of 35 characters gives 8 + 35 + 1 + 10 + 1 + 8 = 63 and still
  // fits; 36 falls back to the hash.
  std::string readable = "velmo_i_" + table + "_" + to_lower(tag) + "_" + bag_hash;
  if (readable.size() <= 63) return readable;
  return "velmo_i_" + hex16(stable_hash(table + "/" + bag + "/" + tag));
}

std::string key_column_name(const std::string& bag, const std::string& tag) {
  // At most 8 + 10 + 1 + 8 = 27 characters, and column_name refuses the prefix, so no checked
  // field can collide.
  return "velmo_k_" + to_lower(tag) + "_" + hex16(stable_hash(bag)).substr(0, 8);
}

std::string sequence_name(const std::string& table) { return "velmo_s_" + table; }

}  // namespace velmo::sqldriver
