// Names between the file system and the console code page on Linux; see names.h. A file name
// is bytes that the locale's character set (LC_CTYPE of the environment, as the terminal and
// the shell that typed the name use it) gives a meaning to. The program does not adopt that
// locale: only these conversions follow it. The C locale gives no meaning to bytes beyond ASCII;
// names are then read as UTF-8, the convention of Linux file names, which the plain back end
// writes too.
#include <langinfo.h>
#include <locale.h>

#include <stdexcept>

#include "platform/codepage.h"
#include "platform/names.h"

namespace velmo::platform {
namespace {

const std::string& file_system_charset() {
  static const std::string charset = [] {
    std::string name;
    if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
      name = nl_langinfo_l(CODESET, locale);
      freelocale(locale);
    }
    return name.empty() || name == "ANSI_X3.4-1968" ? std::string("UTF-8") : name;
  }();
  return charset;
}

bool plain_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool names_are_bytes() { return file_system_charset() == "CP850"; }

// `text` from one character set to another; a character the target lacks, or a byte that is
// no character of the source, becomes '?' and `lost` is set.
std::string convert(std::string_view text, const char* to, const char* from, bool& lost) {
  try {
    return Converter(to, from).convert(text, &lost);
  } catch (const std::runtime_error&) {
    lost = true;
    return std::string(text);
  }
}

std::string to_console(std::string_view file_system_name, bool& lost) {
  if (names_are_bytes() || plain_ascii(file_system_name)) return std::string(file_system_name);
  return convert(file_system_name, "CP850", file_system_charset().c_str(), lost);
}

}  // namespace

std::filesystem::path path_from_console(std::string_view name) {
  if (names_are_bytes() || plain_ascii(name)) return std::filesystem::path(std::string(name));
  bool lost = false;
  return std::filesystem::path(convert(name, file_system_charset().c_str(), "CP850", lost));
}

std::string console_from_path(const std::filesystem::path& path) {
  bool lost = false;
  return to_console(path.native(), lost);
}

bool fits_console(const std::filesystem::path& path) {
  bool lost = false;
  to_console(path.native(), lost);
  return !lost;
}

std::vector<std::string> console_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    arguments.push_back(console_from_path(std::filesystem::path(argv[i])));
  }
  return arguments;
}

}  // namespace velmo::platform
