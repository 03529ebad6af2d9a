// iconv behind a small owner, for the terminal, the log and file names.
#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/codepage.h"

namespace velmo::platform {

Converter::Converter(const char* to, const char* from) : cd_(iconv_open(to, from)), from_(from) {
  if (cd_ == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error(std::string("no conversion from ") + from + " to " + to);
  }
}

Converter::~Converter() { iconv_close(cd_); }

std::string Converter::convert(std::string_view input, bool* lost) {
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  std::string output;
  char* in = const_cast<char*>(input.data());
  std::size_t in_left = input.size();
  char buffer[256];
  while (in_left > 0) {
    char* out = buffer;
    std::size_t out_left = sizeof buffer;
    std::size_t done = iconv(cd_, &in, &in_left, &out, &out_left);
    output.append(buffer, static_cast<std::size_t>(out - buffer));
    if (done != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // A byte that has no place in the target, or a cut sequence: mark it and go on.
    output += '?';
    if (lost) *lost = true;
    std::size_t skip = 1;
    if (from_ == "WCHAR_T") {
      skip = std::min(sizeof(wchar_t), in_left);
    } else if (from_ == "UTF-8") {
      while (skip < in_left && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
    }
    in += skip;
    in_left -= skip;
  }
  char* out = buffer;
  std::size_t out_left = sizeof buffer;
  iconv(cd_, nullptr, nullptr, &out, &out_left);
  output.append(buffer, static_cast<std::size_t>(out - buffer));
  return output;
}

}  // namespace velmo::platform
