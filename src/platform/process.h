// The running program as a process: its number, its own file, its environment, its standard
// streams, and the machine it runs on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::platform {

// This process's number, as the names of its temporary files carry it.
long current_process_id();
// Eight hex digits that tell this machine from others sharing a folder with it; the same for
// every process of the machine.
std::string machine_tag();
// The tag of the machine named `machine_name`, as machine_tag() gives it for this one.
std::string machine_tag_of(std::string_view machine_name);
// The machine's name and the user the process runs as, as the system tells them, in the
// console code page; empty when the system cannot tell.
std::string machine_name();
std::string user_name();
// The file of the running program; empty when it cannot be told.
std::filesystem::path executable_path();
// A path held by an environment variable (read as UTF-16 on Windows); none when it is unset
// or empty.
std::optional<std::filesystem::path> environment_path(const char* name);
// Standard input and standard output are both a terminal (a console on Windows), so the run can
// take the full screen; a file or a pipe on either side makes it plain.
bool standard_streams_are_terminal();
// Standard input is a terminal (a console on Windows): someone may be there to answer.
bool standard_input_is_terminal();

}  // namespace velmo::platform
