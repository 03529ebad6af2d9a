// Running other programs and waiting for their end, with the terminal left to them meanwhile.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::platform {

// Runs `command_line` through the POSIX shell (/bin/sh -c) in `folder` and waits for its end.
// Returns the exit status; 128 + the signal number when a signal ended it; 127 when the shell
// could not be started there; -1 when no process could be made.
int run_shell_command(const std::string& command_line, const std::filesystem::path& folder);

// Runs `program` (looked up along PATH when it holds no slash) with `args` as its arguments,
// each passed as it is: no shell ever sees them, so values read from configuration cannot turn
// into commands. Waits for its end; the result is as for run_shell_command.
int run_program(const std::string& program, const std::vector<std::string>& args);

// How the command interpreter names the program `file_name` of the current folder: the POSIX
// shell looks there only for a name with a slash ("./VelmoAtu.exe"); the Windows one looks there
// first and adds the extension itself ("VelmoAtu").
std::string program_here(std::string_view file_name);

}  // namespace velmo::platform
