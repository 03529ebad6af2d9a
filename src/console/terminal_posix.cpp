// Chooses the back end of a run on Linux: the full-screen one (curses) on a terminal, plain
// lines otherwise.
#include "console/terminal.h"

#include <unistd.h>

#include <cstdio>

#include "console/curses_terminal.h"
#include "console/plain_terminal.h"
#include "platform/process.h"

namespace velmo::console {

Terminal open_terminal(Clock& clock) {
  Terminal terminal;
  if (platform::standard_streams_are_terminal()) {
    if (auto curses = CursesBackend::open()) {
      terminal.keys = std::make_unique<CursesKeys>(*curses, clock);
      terminal.backend = std::move(curses);
      return terminal;
    }
  }
  terminal.backend = std::make_unique<PlainBackend>(stdout);
  terminal.keys = std::make_unique<PlainKeys>(STDIN_FILENO, clock);
  terminal.attended = platform::standard_input_is_terminal();
  return terminal;
}

}  // namespace velmo::console
