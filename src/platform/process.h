// What the launcher asks the system about processes: its own identity, whether another process
// still runs, and the machine it runs on.
#pragma once

#include <string>

namespace velmo::platform {

long current_process_id();

// Whether a process with this id runs on this machine (one of another user included).
bool process_running(long pid);

// Eight hex digits that tell this machine from others sharing a folder with it; the same for
// every process of the machine.
std::string machine_tag();

}  // namespace velmo::platform
