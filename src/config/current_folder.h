// The station's current folder as the configuration file and the form show it: a backslash,
// the path without drive and without closing separator, in upper case.
#pragma once

#include <string>
#include <string_view>

namespace velmo::config {

// The current folder of the process; with `add_closing` exactly "S" a backslash is appended
// unless the text already ends in one.
std::string NOME_DO_DIRETORIO_ATUAL(std::string_view add_closing = {});

// The same rule applied to a given path, Windows ("C:\Velmo\Dados") or POSIX
// ("/srv/velmo/dados"), already in the console code page.
std::string folder_as_item(std::string_view path, std::string_view add_closing = {});

}  // namespace velmo::config
