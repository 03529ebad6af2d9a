// The back ends that show the screen: curses on a real terminal, plain lines when standard
// output is not a terminal (so a run can be scripted and its outcome read from a log).
#pragma once

#include <memory>

#include "console/console.h"

namespace velmo::console {

struct Terminal {
  std::unique_ptr<Backend> backend;
  std::unique_ptr<KeySource> keys;
  // Whether someone can answer: false for plain lines with standard input not a terminal.
  bool attended = true;
};

// Curses when standard output is a terminal, the plain back end otherwise. In plain mode keys
// are the bytes of standard input; at its end a wait without limit ends at once as Esc, a
// timed wait runs its time on `clock`. A plain run whose standard input is not a terminal
// either is scripted: no one is there to read a notice or press a key.
Terminal open_terminal(Clock& clock);

}  // namespace velmo::console
