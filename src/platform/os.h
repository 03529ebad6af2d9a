// What the launcher asks the operating system, each question one small function. One file per
// system answers them all (os_posix.cpp, os_windows.cpp); the build takes the one for its
// target, so nothing above this folder needs to know which system it runs on.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::platform {

// The running program's own file; empty when the system cannot tell.
std::filesystem::path executable_path();

// `when` in the local time zone, as the environment (TZ) says it now.
std::optional<std::tm> local_time(std::time_t when);

// How the command interpreter names the program `file_name` of the current folder: the
// POSIX shell looks there only for a name with a slash ("./VelmoAtu.exe"); the Windows one
// looks there first and adds the extension itself ("VelmoAtu").
std::string program_here(std::string_view file_name);

// This process's number, and whether a process of that number is running (one that belongs
// to another user counts).
long process_id();
bool process_alive(long pid);

// Standard input and standard output are both a terminal (a console on Windows).
bool standard_streams_are_terminal();

}  // namespace velmo::platform
