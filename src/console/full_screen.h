// The full-screen back end of this system (curses on Linux, the console on Windows), which
// open_terminal tries first. Used inside this folder only.
#pragma once

#include "console/terminal.h"

namespace velmo::console {

// Puts this system's full-screen back end and its keys into `terminal`; false, leaving it as it
// was, when the terminal cannot be driven.
bool open_full_screen(Terminal& terminal, Clock& clock);

}  // namespace velmo::console
