// Network drives on Linux: a station's drive letter stands for a folder under the deployment's
// drive root, and mapping it is the work of an external command named by the deployment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmo::platform {

// drive_root/<letter in upper case>; empty when `letter` is not an ASCII letter, so that no
// value from a configuration file can point the drive at another folder.
std::filesystem::path drive_folder(const std::string& drive_root, char letter);

// The drive answers when its folder exists.
bool drive_answers(const std::filesystem::path& folder);

// A server folder as the configuration gives it (backslashes or slashes, "\VELMO\DADOS\"),
// placed under the drive's folder. None when it would lead out of the drive (a ".." part).
std::optional<std::filesystem::path> folder_on_drive(const std::filesystem::path& drive,
                                                     const std::string& server_folder);

// Runs the mapping command with the drive's folder, the server address and the share as its
// three arguments, never through a shell; waits for its end and returns its exit status
// (-1 when there is no command or no folder).
int map_drive(const std::string& drive_map_command, const std::filesystem::path& folder,
              const std::string& server_address, const std::string& share);

}  // namespace velmo::platform
