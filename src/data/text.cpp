// Small text helpers of the data layer.
#include "data/text.h"

namespace velmo::data {

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string tag_name(std::size_t position) {
  std::string name = std::to_string(position);
  if (name.size() < 2) name.insert(0, 2 - name.size(), '0');
  return name;
}

}  // namespace velmo::data
