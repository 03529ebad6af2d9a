// Chooses the back end of a run: the full-screen one on a terminal (curses) or a Windows
// console, plain lines otherwise.
#include "console/terminal.h"

#include <unistd.h>

#include <cstdio>

#ifdef _WIN32
#include "console/win32_terminal.h"
#else
#include "console/curses_terminal.h"
#endif
#include "console/plain_terminal.h"

namespace velmo::console {

Terminal open_terminal(Clock& clock) {
  Terminal terminal;
#ifdef _WIN32
  // Standard input and output must both be the console; a file or a pipe on either side
  // makes the run plain, as on other systems.
  if (auto console = Win32Backend::open()) {
    terminal.keys = std::make_unique<Win32Keys>(*console, clock);
    terminal.backend = std::move(console);
    return terminal;
  }
#else
  if (::isatty(STDOUT_FILENO) && ::isatty(STDIN_FILENO)) {
    if (auto curses = CursesBackend::open()) {
      terminal.keys = std::make_unique<CursesKeys>(*curses, clock);
      terminal.backend = std::move(curses);
      return terminal;
    }
  }
#endif
  terminal.backend = std::make_unique<PlainBackend>(stdout);
  terminal.keys = std::make_unique<PlainKeys>(STDIN_FILENO, clock);
  return terminal;
}

}  // namespace velmo::console
