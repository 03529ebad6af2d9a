// What the file services shared by every system need from each one: the plain files of a
// folder by name, and how a name can point into another folder. Used inside this folder only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::platform {

// Names of the ordinary files of `folder` (the current one when empty) in the console code page
// that `accept` takes, sorted; a name the code page cannot hold is left out, as it could not be
// named again.
std::vector<std::string> ordinary_files(const std::filesystem::path& folder,
                                        const std::function<bool(const std::string&)>& accept);

// The characters that make a name reach out of its folder.
extern const std::string_view kFolderSeparators;

}  // namespace velmo::platform
