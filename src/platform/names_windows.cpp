// Names converted between UTF-16 and code page 850; see names.h.
#include <windows.h>

#include "platform/names.h"
// After windows.h:
#include <shellapi.h>

namespace velmo::platform {
namespace {

// Converts names both ways in two calls: the first measures, the second fills a string of that
// size, and a failed measurement gives an empty result. Paths and command-line arguments go
// through the same narrow(), so they lose characters by the same rule.
constexpr UINT kConsolePage = 850;

std::string narrow(const std::wstring& wide, BOOL* lost) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  // Without WC_NO_BEST_FIT_CHARS a character the page lacks could become a look-alike, and `lost`
  // would stay unset.
  const int needed = WideCharToMultiByte(kConsolePage, WC_NO_BEST_FIT_CHARS, wide.data(), size,
                                         nullptr, 0, "?", lost);
  std::string text(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
  if (needed > 0) {
    WideCharToMultiByte(kConsolePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, text.data(), needed,
                        "?", lost);
  }
  return text;
}

}  // namespace

std::filesystem::path path_from_console(std::string_view name) {
  if (name.empty()) return {};
  const int size = static_cast<int>(name.size());
  const int needed = MultiByteToWideChar(kConsolePage, 0, name.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed > 0 ? needed : 0), L'\0');
  if (needed > 0) MultiByteToWideChar(kConsolePage, 0, name.data(), size, wide.data(), needed);
  return std::filesystem::path(wide);
}

std::string console_from_path(const std::filesystem::path& path) {
  BOOL lost = FALSE;
  return narrow(path.native(), &lost);
}

bool fits_console(const std::filesystem::path& path) {
  BOOL lost = FALSE;
  narrow(path.native(), &lost);
  return !lost;
}

std::vector<std::string> console_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) {
      arguments.push_back(console_from_path(std::filesystem::path(wide[i])));
    }
    // One block holds the array and its strings, so it is freed only after each argument was
    // copied.
    LocalFree(wide);
    return arguments;
  }
  // Reached only when the UTF-16 command line cannot be split: the narrow arguments are then taken
  // unconverted.
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace velmo::platform
