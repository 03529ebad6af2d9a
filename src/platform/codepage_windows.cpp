// Code page conversion on Windows' own calls, through UTF-16; see codepage.h.
#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "platform/codepage.h"

namespace velmo::platform {
namespace {

constexpr unsigned kUtf16 = 0;

unsigned page_of(std::string_view name) {
  if (name == "UTF-8") return CP_UTF8;
  if (name == "CP850") return 850;
  if (name == "WCHAR_T") return kUtf16;
  throw std::runtime_error("no conversion for " + std::string(name));
}

// Decodes one character at a time where the whole text does not convert, so that one bad byte
// costs one '?' and not the whole text.
std::wstring to_utf16(unsigned page, std::string_view input, bool& lost) {
  if (page == kUtf16) {
    std::wstring text(input.size() / sizeof(wchar_t), L'\0');
    input.copy(reinterpret_cast<char*>(text.data()), text.size() * sizeof(wchar_t));
    if (input.size() % sizeof(wchar_t) != 0) {
      text += L'?';
      lost = true;
    }
    return text;
  }
  if (input.empty()) return {};
  const int size = static_cast<int>(input.size());
  int needed = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, input.data(), size, nullptr, 0);
  if (needed > 0) {
    std::wstring text(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, input.data(), size, text.data(), needed);
    return text;
  }
  // Only UTF-8 can be invalid: every byte of a single-byte code page is a character.
  std::wstring text;
  std::size_t at = 0;
  while (at < input.size()) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(input[at]);
    if (lead >= 0xF0)
      length = 4;
    else if (lead >= 0xE0)
      length = 3;
    else if (lead >= 0xC0)
      length = 2;
    length = std::min(length, input.size() - at);
    wchar_t buffer[4];
    int got = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, input.data() + at,
                                  static_cast<int>(length), buffer, 4);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
      at += length;
    } else {
      text += L'?';
      lost = true;
      ++at;
      while (at < input.size() && (static_cast<unsigned char>(input[at]) & 0xC0) == 0x80) ++at;
    }
  }
  return text;
}

std::string from_utf16(unsigned page, const std::wstring& text, bool& lost) {
  if (page == kUtf16) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  }
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // Without the best-fit mapping a character missing from the code page becomes the '?'
  // given here rather than a look-alike.
  const DWORD flags = page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* replacement = page == CP_UTF8 ? nullptr : "?";
  BOOL replaced = FALSE;
  BOOL* used_replacement = page == CP_UTF8 ? nullptr : &replaced;
  int needed = WideCharToMultiByte(page, flags, text.data(), size, nullptr, 0, replacement,
                                   used_replacement);
  if (needed <= 0) {
    lost = true;
    return std::string(text.size(), '?');
  }
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(page, flags, text.data(), size, out.data(), needed, replacement,
                      used_replacement);
  if (replaced) lost = true;
  return out;
}

}  // namespace

Converter::Converter(const char* to, const char* from)
    : to_page_(page_of(to)), from_page_(page_of(from)), from_(from) {
  CPINFO info;
  for (unsigned page : {to_page_, from_page_}) {
    if (page != kUtf16 && page != CP_UTF8 && !GetCPInfo(page, &info)) {
      throw std::runtime_error(std::string("no conversion from ") + from + " to " + to);
    }
  }
}

Converter::~Converter() = default;

std::string Converter::convert(std::string_view input, bool* lost) {
  bool replaced = false;
  std::string out = from_utf16(to_page_, to_utf16(from_page_, input, replaced), replaced);
  if (lost && replaced) *lost = true;
  return out;
}

}  // namespace velmo::platform
