// The envelope of velmo.ini and of its history file: the whole plain text scrambled with the
// data key in one piece, followed by one end-of-file byte 0x1A.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "run/settings.h"

namespace velmo::config {

// The plain text of `file`: its bytes without one trailing 0x1A, unscrambled with the data key
// V_SENHA_B_D. A file that does not exist or cannot be read gives the empty text.
std::string read_scrambled_file(const Run& run, const std::filesystem::path& file);

// Replaces `file` with `plain` scrambled with the data key and one 0x1A byte. The new content
// is written beside it and renamed into place, so a failed write leaves the old file whole.
// Returns whether the file now holds the new content.
bool write_scrambled_file(const Run& run, const std::filesystem::path& file,
                          std::string_view plain);

}  // namespace velmo::config
