// On Linux a name is its bytes; see names.h.
#include "platform/names.h"

namespace velmo::platform {

std::filesystem::path path_from_console(std::string_view name) {
  return std::filesystem::path(std::string(name));
}

std::string console_from_path(const std::filesystem::path& path) { return path.string(); }

bool fits_console(const std::filesystem::path&) { return true; }

std::vector<std::string> console_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace velmo::platform
