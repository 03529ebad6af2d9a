// Small text helpers of the data layer: case and blanks as the catalog and the tables
// compare names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmo::data {

// ASCII upper case; other bytes of the code page stay as they are.
std::string upper(std::string_view text);

// Without leading and trailing blanks.
std::string_view trim_blanks(std::string_view text);

// The name of the index tag at `position` (from 1): two digits, "01" first.
std::string tag_name(std::size_t position);

}  // namespace velmo::data
