// MAIN: the entry of the launcher and the fixed order of the start-up steps.
#pragma once

#include <optional>
#include <string>

#include "run/settings.h"

namespace velmo::startup {

// Runs the start-up and then the package application; the run ends through one of the stops
// (console::ProgramEnd), never by returning. `argument`: the package file name as typed.
void MAIN(Run& run, std::optional<std::string> argument);

}  // namespace velmo::startup
