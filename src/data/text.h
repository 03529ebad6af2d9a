// Small text helpers of the data layer: the name of an index tag, and the case and blanks
// helpers (platform/text.h) with which the catalog and the tables compare names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace velmo::data {

using platform::to_upper;
using platform::trim_blanks;

// The name of the index tag at `position` (from 1): two digits, "01" first.
std::string tag_name(std::size_t position);

}  // namespace velmo::data
