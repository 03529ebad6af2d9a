// What the tests of the Windows programs share: where scripts/build-windows put them, Linux
// paths as Windows programs see them, the Wine prefixes the programs run in, and the lines of
// the console host that runs them in a terminal.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/tmux_pane.h"

namespace velmo::wine {

namespace fs = std::filesystem;

inline const fs::path kWine = "/usr/bin/wine";

// The Windows build (VELMO_WINDOWS_BUILD, else build-windows/ in the source tree) and one of
// its programs.
fs::path windows_build();
fs::path windows_program(const std::string& name);

// A Linux path as Windows programs under Wine see it: the whole file system is drive Z:.
std::string windows_path(const fs::path& path);

// A Wine prefix of these tests inside the Windows build, made once (shared by the test
// programs running side by side) with `user_environment` in its registry, where Windows keeps
// a user's environment: Wine takes variables such as COMSPEC from there, whatever the Unix
// environment says. Empty when Wine could not make it; `why` then tells.
fs::path wine_prefix(const std::string& name,
                     const std::map<std::string, std::string>& user_environment = {},
                     std::string* why = nullptr);

// The prefix every test uses unless it needs a registry of its own.
fs::path default_prefix(std::string* why = nullptr);

// The lines of velmo-console-host (tests/windows/probe/console_host.cpp): a line without the
// console's code page that ends it, and that code page ("none" when the line has none).
std::string host_line(const std::string& row);
std::string code_page(const std::string& row);

// Waits up to `seconds` until the host's line with the program's status stands whole on row 1
// of `pane`. The host writes a character at a time, so that line may be seen half written; the
// cursor leaves the row only once its end has come.
bool host_status_printed(testing::Tmux& pane, int seconds);

}  // namespace velmo::wine

// Call at the top of a test of the Windows programs: skips when Wine or the Windows build
// (`program`) is missing, fails instead when VELMO_REQUIRE_WINE is set (CI).
#define VELMO_REQUIRE_WINE(program)                                                   \
  do {                                                                                \
    if (!::velmo::wine::fs::exists(::velmo::wine::kWine) ||                           \
        !::velmo::wine::fs::exists(::velmo::wine::windows_program(program))) {        \
      if (std::getenv("VELMO_REQUIRE_WINE"))                                          \
        FAIL() << "Wine or the Windows build (" << (program) << ") is missing";       \
      GTEST_SKIP() << "Wine or the Windows build (scripts/build-windows) is missing"; \
    }                                                                                 \
  } while (false)
