// Small text helpers; see text.h.
#include "platform/text.h"

namespace velmo::platform {

// Changes ASCII case, trims blanks and pads, without using the locale; the case and padding
// functions return new strings, while trim_blanks returns a view that must not outlive the text it
// was given.
std::string to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  // For "  ab " first is 2 and last is 3, which gives a length of 2.
  return text.substr(first, last - first + 1);
}

std::string pad_to(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.resize(width, ' ');
  return out;
}

}  // namespace velmo::platform
