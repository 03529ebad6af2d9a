// Real drive letters, mapped with "net use" through the command interpreter; see drive.h.
#include "platform/command.h"
#include "platform/drive.h"
#include "platform/files.h"

namespace velmo::platform {
namespace fs = std::filesystem;

fs::path drive_folder(const std::string& /*drive_root*/, char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  if (letter < 'A' || letter > 'Z') return {};
  return fs::path(std::string(1, letter) + ":\\");
}

int map_drive(const std::string& /*drive_map_command*/, const fs::path& folder,
              const std::string& server_address, const std::string& share) {
  const std::string root = folder.string();
  if (root.empty()) return -1;
  const auto command = net_use_command(root.front(), server_address, share);
  if (!command) return -1;
  return run_shell_command(*command, current_folder());
}

}  // namespace velmo::platform
