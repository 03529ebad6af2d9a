// Conversion between the console code page (CP850), in which every text of the run is kept,
// and the encodings of the terminal and the log.
#pragma once

#ifndef _WIN32
#include <iconv.h>
#endif

#include <string>
#include <string_view>

namespace velmo::console {

// One conversion, owned: iconv on POSIX, Windows' own code page calls on Windows (where the
// names "UTF-8", "CP850" and "WCHAR_T", UTF-16 there, are understood). A character that cannot
// be converted comes out as one '?'.
class Converter {
 public:
  Converter(const char* to, const char* from);  // throws std::runtime_error when unsupported
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::string convert(std::string_view input);

 private:
#ifdef _WIN32
  unsigned to_page_ = 0;    // 0 stands for UTF-16
  unsigned from_page_ = 0;
#else
  iconv_t cd_;
#endif
  std::string from_;
};

}  // namespace velmo::console
