// Drive letters as folders; see drive.h.
#include "platform/drive.h"

#include "platform/command.h"
#include "platform/files.h"

namespace velmo::platform {
namespace fs = std::filesystem;

fs::path drive_folder(const std::string& drive_root, char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  if (letter < 'A' || letter > 'Z' || drive_root.empty()) return {};
  return fs::path(drive_root) / std::string(1, letter);
}

bool drive_answers(const fs::path& folder) { return !folder.empty() && folder_exists(folder); }

std::optional<fs::path> folder_on_drive(const fs::path& drive, const std::string& server_folder) {
  if (drive.empty()) return std::nullopt;
  fs::path result = drive;
  std::size_t start = 0;
  while (start <= server_folder.size()) {
    std::size_t end = server_folder.find_first_of("/\\", start);
    if (end == std::string::npos) end = server_folder.size();
    std::string part = server_folder.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") result /= part;
    start = end + 1;
  }
  return result;
}

int map_drive(const std::string& drive_map_command, const fs::path& folder,
              const std::string& server_address, const std::string& share) {
  if (drive_map_command.empty() || folder.empty()) return -1;
  return run_program(drive_map_command, {folder.string(), server_address, share});
}

}  // namespace velmo::platform
