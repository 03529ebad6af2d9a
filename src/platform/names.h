// File names between the file system and the launcher's texts, which are bytes of the console
// code page (CP850). On Linux a name is its bytes either way; on Windows the file system
// holds UTF-16 and the names are converted.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::platform {

// The path of a name given in the console code page.
std::filesystem::path path_from_console(std::string_view name);
// A path's text in the console code page; a character the code page lacks becomes '?'.
std::string console_from_path(const std::filesystem::path& path);
// Whether `path` can be told in the console code page without a loss.
bool fits_console(const std::filesystem::path& path);

// The program's command-line arguments after its own name, in the console code page (on
// Windows taken from the UTF-16 command line, not from the narrow argv).
std::vector<std::string> console_arguments(int argc, char** argv);

}  // namespace velmo::platform
