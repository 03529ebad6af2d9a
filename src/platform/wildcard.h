// Wildcard names as the launcher's patterns use them: "*" stands for any run of characters and
// "?" for any one character; every other byte stands for itself. Matching works on bytes and
// does not depend on the process locale, since names are bytes of the console code page.
#pragma once

#include <string_view>

namespace velmo::platform {

enum class LetterCase { Sensitive, Ignored };

bool has_wildcard(std::string_view pattern);
bool wildcard_match(std::string_view pattern, std::string_view name, LetterCase letter_case);
// Equal names, with ASCII letters compared without regard to case.
bool equals_ignoring_case(std::string_view left, std::string_view right);

}  // namespace velmo::platform
