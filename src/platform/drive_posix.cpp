// Drive letters as folders under the deployment's drive root, mapped by its command; see
// drive.h.
#include "platform/command.h"
#include "platform/drive.h"

namespace velmo::platform {
namespace fs = std::filesystem;

fs::path drive_folder(const std::string& drive_root, char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  if (letter < 'A' || letter > 'Z' || drive_root.empty()) return {};
  return fs::path(drive_root) / std::string(1, letter);
}

int map_drive(const std::string& drive_map_command, const fs::path& folder,
              const std::string& server_address, const std::string& share) {
  if (drive_map_command.empty() || folder.empty() || !mapping_names_fit(server_address, share)) {
    return -1;
  }
  return run_program(drive_map_command, {folder.string(), server_address, share});
}

}  // namespace velmo::platform
