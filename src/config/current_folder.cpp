// The current folder in the product's own notation. On Linux a folder such as /srv/velmo/dados
// is written \SRV\VELMO\DADOS: the product's files and its other programs know only
// backslash paths without a drive, so the POSIX separators are turned into backslashes.
#include "config/current_folder.h"

#ifndef _WIN32
#include <iconv.h>
#endif

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/names.h"
#include "platform/text.h"

namespace velmo::config {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

#ifndef _WIN32
// Folder names on Linux are UTF-8; the launcher's texts are CP850 bytes. A name that does not
// convert is kept as it is rather than lost.
std::string to_console_code_page(const std::string& utf8) {
  bool plain = true;
  for (unsigned char c : utf8) plain = plain && c < 0x80;
  if (plain) return utf8;

  iconv_t cd = iconv_open("CP850//TRANSLIT", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string in = utf8;
  std::string out(in.size() * 2 + 8, '\0');
  char* src = in.data();
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  const std::size_t result = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (result == static_cast<std::size_t>(-1)) return utf8;
  out.resize(out.size() - dst_left);
  return out;
}
#endif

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
  const std::string path = ec ? std::string("/") : current.string();
  return folder_as_item(to_console_code_page(path), add_closing);
#endif
}

}  // namespace velmo::config
