// Small text helpers that every layer uses, on bytes of the console code page: only ASCII
// letters change case and only blanks (0x20) are trimmed, so that no other byte of a name or
// a scrambled value is ever touched.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmo::platform {

std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// Without leading and trailing blanks; a view into `text`.
std::string_view trim_blanks(std::string_view text);

// `text` followed by blanks up to `width`; a longer text stays whole.
std::string pad_to(std::string_view text, std::size_t width);

}  // namespace velmo::platform
