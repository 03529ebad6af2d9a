// The back ends that show the screen: curses on a real terminal, plain lines when standard
// output is not a terminal (so a run can be scripted and its outcome read from a log).
#pragma once

#include <memory>

#include "console/console.h"

namespace velmo::console {

struct Terminal {
  std::unique_ptr<Backend> backend;
  std::unique_ptr<KeySource> keys;
};

// Curses when standard output is a terminal, the plain back end otherwise. In plain mode keys
// are the bytes of standard input; at its end a wait without limit ends at once as Esc, a
// timed wait runs its time on `clock`.
Terminal open_terminal(Clock& clock);

}  // namespace velmo::console
