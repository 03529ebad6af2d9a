// The readers of velmo.ini. Neither shows a message: their callers decide what a missing or
// unreadable file means (connecting at start, repairing the file in the form).
#include "config/velmo_ini.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "config/scrambled_file.h"

namespace velmo::config {
namespace {

// The slot of `width` characters at `offset` of `block`; a slot cut short gives what is there.
std::string_view slot(std::string_view block, std::size_t offset, std::size_t width) {
  if (offset >= block.size()) return {};
  return block.substr(offset, width);
}

}  // namespace

std::string read_velmo_ini_text(const Run& run) {
  return read_scrambled_file(run, std::string(kVelmoIniFile));
}

bool LER_ARQUIVO_INI(Run& run, std::string& type, std::string& user, std::string& password,
                     std::string& database, std::string& host) {
  type = "M";
  user = std::string(kUserWidth, ' ');
  password = std::string(kPasswordWidth, ' ');
  database = std::string(kDatabaseWidth, ' ');
  host = std::string(kHostWidth, ' ');

  std::error_code error;
  if (!std::filesystem::exists(std::string(kVelmoIniFile), error)) return false;
  const std::string text = read_velmo_ini_text(run);
  const std::size_t marker = text.find(kBlockMarker);
  if (marker == std::string::npos) return false;

  const std::string_view block = std::string_view(text).substr(marker + kBlockMarker.size());
  std::size_t offset = 0;
  type = std::string(slot(block, offset, kTypeWidth));
  offset += kTypeWidth;
  user = trim_blanks(slot(block, offset, kUserWidth));
  offset += kUserWidth;
  password = trim_blanks(slot(block, offset, kPasswordWidth));
  offset += kPasswordWidth;
  database = trim_blanks(slot(block, offset, kDatabaseWidth));
  offset += kDatabaseWidth;
  host = trim_blanks(slot(block, offset, kHostWidth));
  return true;
}

void LER_DADOS_VELMO_INI(Run& run, std::string& local_folder, std::string& role,
                         std::string& server_address, std::string& drive_letter, std::string& share,
                         std::string& server_folder, std::string& keep_mapping,
                         std::string& update_mode, std::string& update_console) {
  std::array<std::string*, 9> items = {&local_folder, &role,        &server_address,
                                       &drive_letter, &share,       &server_folder,
                                       &keep_mapping, &update_mode, &update_console};
  for (std::string* item : items) item->clear();
  update_mode = "A";
  update_console = "S";

  const std::string text = read_velmo_ini_text(run);
  const std::string_view list =
      text.size() > kBlockLength ? std::string_view(text).substr(kBlockLength) : std::string_view{};

  // The first two underscores of any run end a value; the closing marker's separator ends the
  // list, and a value that no separator ends is dropped.
  std::string value;
  std::size_t number = 1;
  for (std::size_t p = 0; p < list.size();) {
    if (list.substr(p, kItemSeparator.size()) == kItemSeparator) {
      if (number == 10) break;
      if (number == 1 && (value.empty() || value.back() != '\\')) value.push_back('\\');
      if (number == 2) value = trim_blanks(value);
      *items[number - 1] = value;
      ++number;
      value.clear();
      p += kItemSeparator.size();
    } else {
      value.push_back(list[p]);
      ++p;
    }
  }

  RunSettings& s = run.settings;
  s.V_ATUAL_ESTACAO_AUTOMATICO_OU_MANUAL = update_mode;
  s.V_ESTACAO_OU_SERVIDOR = role;
  s.V_NOME_DO_COMPARTILHAMENTO = share;
  s.V_IP_DO_SERVIDOR = server_address;
  s.V_DIRETORIO_LOCAL = local_folder;
  const bool station = is_exactly(role, "E");
  s.V_DIRETORIO_SERVIDOR = station ? server_folder : std::string{};
  s.V_LETRA_MAPEAMENTO_DO_SERVIDOR = station ? drive_letter : std::string{};
}

}  // namespace velmo::config
