// Chooses the back end of a run on Windows: the full-screen one on the console, plain lines
// otherwise.
#include "console/terminal.h"

#include <unistd.h>

#include <cstdio>

#include "console/plain_terminal.h"
#include "console/win32_terminal.h"
#include "platform/process.h"

namespace velmo::console {

Terminal open_terminal(Clock& clock) {
  Terminal terminal;
  // Standard input and output must both be the console; a file or a pipe on either side
  // makes the run plain, as on other systems.
  if (platform::standard_streams_are_terminal()) {
    if (auto console = Win32Backend::open()) {
      terminal.keys = std::make_unique<Win32Keys>(*console, clock);
      terminal.backend = std::move(console);
      return terminal;
    }
  }
  terminal.backend = std::make_unique<PlainBackend>(stdout);
  terminal.keys = std::make_unique<PlainKeys>(STDIN_FILENO, clock);
  terminal.attended = platform::standard_input_is_terminal();
  return terminal;
}

}  // namespace velmo::console
