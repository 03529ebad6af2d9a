// Conversion between the console code page (CP850), in which every text of the run is kept,
// and the encodings of the terminal, the log and the file system's names.
#pragma once

#ifndef _WIN32
#include <iconv.h>
#endif

#include <string>
#include <string_view>

namespace velmo::platform {

// One conversion, owned: iconv on POSIX, Windows' own code page calls on Windows (where the
// names "UTF-8", "CP850" and "WCHAR_T", UTF-16 there, are understood). A character that cannot
// be converted comes out as one '?'.
class Converter {
 public:
  Converter(const char* to, const char* from);  // throws std::runtime_error when unsupported
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // `lost`, when given, is set if a character came out as '?'.
  std::string convert(std::string_view input, bool* lost = nullptr);

 private:
#ifdef _WIN32
  unsigned to_page_ = 0;  // 0 stands for UTF-16
  unsigned from_page_ = 0;
#else
  iconv_t cd_;
#endif
  std::string from_;
};

}  // namespace velmo::platform
