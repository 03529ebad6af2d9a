// The current folder in the product's own notation. On Linux a folder such as /srv/velmo/dados
// is written \SRV\VELMO\DADOS: the product's files and its other programs know only
// backslash paths without a drive, so the POSIX separators are turned into backslashes.
#include "config/current_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/names.h"
#include "platform/text.h"

namespace velmo::config {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string folder_as_item(std::string_view path, std::string_view add_closing) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path.remove_prefix(2);
  }
  while (!path.empty() && is_separator(path.front())) path.remove_prefix(1);
  while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);

  // Upper case for the ASCII letters only: it must not depend on the process locale.
  std::string text = "\\" + platform::to_upper(path);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  if (add_closing == "S" && text.back() != '\\') text += '\\';
  return text;
}

std::string NOME_DO_DIRETORIO_ATUAL(std::string_view add_closing) {
  std::error_code ec;
  const auto current = std::filesystem::current_path(ec);
  // A folder that was removed under the running program has no name; it reads as the root.
#ifdef _WIN32
  // C:\VELMO is \VELMO; the UTF-16 name in the console code page.
  const std::string path = ec ? std::string("\\") : platform::console_from_path(current);
  return folder_as_item(path, add_closing);
#else
  const std::string path = ec ? std::string("/") : platform::console_from_path(current);
  return folder_as_item(path, add_closing);
#endif
}

}  // namespace velmo::config
