// Chooses the back end of a run: curses on a terminal, plain lines otherwise.
#include "console/terminal.h"

#include <unistd.h>

#include <cstdio>

#ifndef _WIN32
#include "console/curses_terminal.h"
#endif
#include "console/plain_terminal.h"

namespace velmo::console {

Terminal open_terminal(Clock& clock) {
  Terminal terminal;
#ifndef _WIN32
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
