// Chooses the back end of a run: the system's full-screen one on a terminal, plain lines
// otherwise.
#include "console/terminal.h"

#include <unistd.h>

#include <cstdio>

#include "console/full_screen.h"
#include "console/plain_terminal.h"
#include "platform/process.h"

namespace velmo::console {

Terminal open_terminal(Clock& clock) {
  Terminal terminal;
  // Standard input and output must both be the terminal; a file or a pipe on either side makes
  // the run plain.
  if (platform::standard_streams_are_terminal() && open_full_screen(terminal, clock)) {
    return terminal;
  }
  terminal.backend = std::make_unique<PlainBackend>(stdout);
  terminal.keys = std::make_unique<PlainKeys>(STDIN_FILENO, clock);
  terminal.attended = platform::standard_input_is_terminal();
  return terminal;
}

}  // namespace velmo::console
