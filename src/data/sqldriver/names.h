// Names that the driver turns into SQL identifiers, checked against strict patterns so that
// nothing a caller passes can change a statement, and the names derived from them (index
// names, generated key columns, lock keys).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace velmo::sqldriver {

using platform::to_lower;
using platform::to_upper;

// Every identifier starting with this belongs to the driver (its own columns, tables, indexes).
inline constexpr std::string_view kOwnPrefix = "velmo_";

// A table or a bag: a letter, then letters, digits or underscores, at most 48 characters, not
// starting with the driver's prefix. Gives the lower-case form, or nothing when not valid.
std::optional<std::string> table_name(std::string_view name);
// A field: a letter, then letters, digits or underscores, at most 30; lower-case form.
std::optional<std::string> column_name(std::string_view name);
// A tag: 1 to 10 letters, digits or underscores; upper-case form.
std::optional<std::string> tag_name(std::string_view name);
// An alias: a letter or underscore, then letters, digits or underscores, at most 32;
// upper-case form.
std::optional<std::string> alias_name(std::string_view name);

// 64-bit FNV-1a: stable across processes and builds, unlike std::hash.
std::uint64_t stable_hash(std::string_view text);
std::int32_t stable_hash32(std::string_view text);
std::string hex16(std::uint64_t value);

// The SQL index of a tag, and on engines without expression indexes its generated column.
std::string index_name(const std::string& table, const std::string& bag, const std::string& tag);
std::string key_column_name(const std::string& bag, const std::string& tag);
// The sequence that hands out a table's record numbers on PostgreSQL, and did on MariaDB in
// earlier versions.
std::string sequence_name(const std::string& table);

}  // namespace velmo::sqldriver
