// Small text helpers of the data layer.
#include "data/text.h"

namespace velmo::data {

std::string tag_name(std::size_t position) {
  std::string name = std::to_string(position);
  if (name.size() < 2) name.insert(0, 2 - name.size(), '0');
  return name;
}

}  // namespace velmo::data
