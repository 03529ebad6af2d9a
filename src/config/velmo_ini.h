// The station configuration file velmo.ini: its plain-text layout and its two readers, the
// database block (LER_ARQUIVO_INI) and the item list (LER_DADOS_VELMO_INI).
//
// Plain text: "-VELMO=", type (1), user (20), password (20), database (20), host (120), all
// blank-padded: 188 characters; then the items, each followed by "__", ending with the
// closing marker "NovoCampo ". The whole is kept scrambled (scrambled_file.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "run/settings.h"

namespace velmo::config {

inline constexpr std::string_view kVelmoIniFile = "velmo.ini";
inline constexpr std::string_view kBlockMarker = "-VELMO=";
inline constexpr std::string_view kItemSeparator = "__";
inline constexpr std::string_view kClosingMarker = "NovoCampo ";

inline constexpr std::size_t kTypeWidth = 1;
inline constexpr std::size_t kUserWidth = 20;
inline constexpr std::size_t kPasswordWidth = 20;
inline constexpr std::size_t kDatabaseWidth = 20;
inline constexpr std::size_t kHostWidth = 120;
// Marker and the five slots; the item list starts right after.
inline constexpr std::size_t kBlockLength = 188;

// The plain text of velmo.ini in the current folder; empty when the file is missing.
std::string read_velmo_ini_text(const Run& run);

// Values are read and written without the blanks around them.
using platform::trim_blanks;

// The database block. Sets type "M", user, password and database to 20 blanks and host to 120
// blanks, then, when velmo.ini exists and its text holds the marker, type as stored and the
// other four trimmed of blanks. Returns whether the block was found.
bool LER_ARQUIVO_INI(Run& run, std::string& type, std::string& user, std::string& password,
                     std::string& database, std::string& host);

// The nine items, in file order (defaults: empty, update mode "A", update console "S"), and
// the run settings V_DIRETORIO_LOCAL, V_ESTACAO_OU_SERVIDOR, V_IP_DO_SERVIDOR,
// V_LETRA_MAPEAMENTO_DO_SERVIDOR, V_NOME_DO_COMPARTILHAMENTO, V_DIRETORIO_SERVIDOR and
// V_ATUAL_ESTACAO_AUTOMATICO_OU_MANUAL. Shows nothing; a missing file gives the defaults.
void LER_DADOS_VELMO_INI(Run& run, std::string& local_folder, std::string& role,
                         std::string& server_address, std::string& drive_letter, std::string& share,
                         std::string& server_folder, std::string& keep_mapping,
                         std::string& update_mode, std::string& update_console);

}  // namespace velmo::config
