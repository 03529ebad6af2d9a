// Conversion between the console code page (CP850), in which every text of the run is kept,
// and the encodings of the terminal and the log.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace velmo::console {

// One iconv conversion, owned. A character that cannot be converted comes out as one '?'.
class Converter {
 public:
  Converter(const char* to, const char* from);  // throws std::runtime_error when unsupported
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::string convert(std::string_view input);

 private:
  iconv_t cd_;
  std::string from_;
};

}  // namespace velmo::console
