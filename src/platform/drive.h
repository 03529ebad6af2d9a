// Network drives. On Windows a drive letter is a real drive ("F:\\") and mapping it runs
// "net use" through the command interpreter. On Linux a station's drive letter stands for a
// folder under the deployment's drive root, and mapping it is the work of an external command
// named by the deployment; the drive root and the command are ignored on Windows.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmo::platform {

// Whether this system's drives need the deployment's drive root and mapping command: only
// where drive letters are not the system's own.
#ifdef _WIN32
inline constexpr bool kDrivesNeedSettings = false;
#else
inline constexpr bool kDrivesNeedSettings = true;
#endif

// drive_root/<letter in upper case> (Windows: the letter's root, "F:\\"); empty when
// `letter` is not an ASCII letter, so that no value from a configuration file can point the
// drive at another folder.
std::filesystem::path drive_folder(const std::string& drive_root, char letter);

// The drive answers when its folder exists.
bool drive_answers(const std::filesystem::path& folder);

// A server folder as the configuration gives it (backslashes or slashes, "\VELMO\DADOS\"),
// placed under the drive's folder. None when it would lead out of the drive (a ".." part).
std::optional<std::filesystem::path> folder_on_drive(const std::filesystem::path& drive,
                                                     const std::string& server_folder);

// Whether a server address and a share name from the configuration are plain names, on every
// system: a host name or an IPv4 address; a share name of letters, digits, blanks and the few
// marks share names use. Neither may begin with "-", which a program would take for an option.
bool mapping_names_fit(const std::string& server_address, const std::string& share);

// Linux: runs the mapping command with the drive's folder, the server address and the share as
// its three arguments, never through a shell. Windows: runs net_use_command through the command
// interpreter. Waits for its end and returns its exit status (-1, nothing run, when there is no
// command or no folder, or the names do not fit mapping_names_fit).
int map_drive(const std::string& drive_map_command, const std::filesystem::path& folder,
              const std::string& server_address, const std::string& share);

// "net use F: \\\\server\\share" for a drive letter, a server address and a share name;
// none when the letter is not one or the names do not fit mapping_names_fit (a share name with a
// blank is quoted).
std::optional<std::string> net_use_command(char letter, const std::string& server_address,
                                           const std::string& share);

}  // namespace velmo::platform
