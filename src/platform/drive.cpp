// Drives: what both systems share; see drive.h.
#include "platform/drive.h"

#include <string_view>

#include "platform/files.h"

namespace velmo::platform {
namespace fs = std::filesystem;

// Turns configured text into a path below a drive or a "net use" line, and refuses what does not
// fit with false or no value. folder_on_drive works on the text alone, without looking at the
// disk. net_use_command asks mapping_names_fit before it joins the names into its line.
bool drive_answers(const fs::path& folder) { return !folder.empty() && folder_exists(folder); }

std::optional<fs::path> folder_on_drive(const fs::path& drive, const std::string& server_folder) {
  if (drive.empty()) return std::nullopt;
  fs::path result = drive;
  std::size_t start = 0;
  // "\VELMO\DADOS\" splits into "", "VELMO", "DADOS" and ""; the empty parts are skipped, giving
  // drive/VELMO/DADOS. At the last part end is the size, so start passes it and the loop ends.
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

bool mapping_names_fit(const std::string& server_address, const std::string& share) {
  if (server_address.empty() || share.empty()) return false;
  if (server_address.front() == '-' || share.front() == '-') return false;
  auto plain = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  for (unsigned char c : server_address) {
    if (!plain(c) && c != '.' && c != '-' && c != '_') return false;
  }
  for (unsigned char c : share) {
    // Bytes from 0x80 up pass, so accented letters are accepted; as a signed char they would
    // compare as negative.
    if (!plain(c) && c < 0x80 &&
        std::string_view(".-_$ ").find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> net_use_command(char letter, const std::string& server_address,
                                           const std::string& share) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  if (letter < 'A' || letter > 'Z' || !mapping_names_fit(server_address, share)) {
    return std::nullopt;
  }
  // Letter 'f', server "srv" and share "my docs" give: net use F: "\\srv\my docs".
  std::string unc = "\\\\" + server_address + "\\" + share;
  if (share.find(' ') != std::string::npos) unc = "\"" + unc + "\"";
  return "net use " + std::string(1, letter) + ": " + unc;
}

}  // namespace velmo::platform
