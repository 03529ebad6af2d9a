// File names between the file system and the launcher's texts, which are bytes of the console
// code page (CP850). A name is read once in the system's own encoding (the UTF-16 command line
// on Windows, the locale's character set on Linux), kept in CP850 for the name rules and the
// messages, and turned into the file system's encoding by path_from_console, the one conversion
// used for every name the launcher opens, only where a file is opened.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::platform {

// The path of a name given in the console code page; a character the file system's encoding
// lacks becomes '?'.
std::filesystem::path path_from_console(std::string_view name);
// A path's text in the console code page; a character the code page lacks becomes '?'.
std::string console_from_path(const std::filesystem::path& path);
// Whether `path` can be told in the console code page without a loss.
bool fits_console(const std::filesystem::path& path);

// The program's command-line arguments after its own name, in the console code page (on
// Windows taken from the UTF-16 command line, not from the narrow argv; on Linux converted from
// the locale's character set).
std::vector<std::string> console_arguments(int argc, char** argv);

}  // namespace velmo::platform
