// The writer of velmo.ini and of its history file. Every value is checked against the layout
// first: a slot value that is too long would shift every later position, and a doubled or
// closing underscore in an item would make the reader split the item there.
#include "config/velmo_ini_writer.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "config/scrambled_file.h"
#include "config/velmo_ini.h"

namespace velmo::config {
namespace {

// Trimming comes first, so blanks typed around a value take no room in its slot: " ana " in 20
// becomes "ana" and 17 blanks. resize() would also cut a longer text without notice, so the width
// check has to run before this.
std::string padded(std::string_view text, std::size_t width) {
  std::string result(trim_blanks(text));
  result.resize(width, ' ');
  return result;
}

void check_width(VelmoIniField field, const char* label, std::string_view value,
                 std::size_t width) {
  // Measured after trimming, as padded() stores it, so an entry filled out with blanks to its form
  // width still fits.
  if (trim_blanks(value).size() > width) {
    throw VelmoIniValueError(field, std::string(label) + ": no maximo " + std::to_string(width) +
                                        (width == 1 ? " caractere" : " caracteres"));
  }
}

// Expects the text exactly as it will be written. An item "ab_" would stand in the file as
// "ab___"; the reader ends the value at the first two underscores, gets "ab", and starts the next
// item with "_".
void check_item(VelmoIniField field, const char* label, std::string_view stored) {
  if (stored.find(kItemSeparator) != std::string_view::npos ||
      (!stored.empty() && stored.back() == '_')) {
    throw VelmoIniValueError(field,
                             std::string(label) + ": nao pode ter \"__\" nem terminar com \"_\"");
  }
}

struct StoredItem {
  VelmoIniField field;
  const char* label;
  const char* history_name;
  std::string value;
};

// The nine items as they are written, in file order.
std::array<StoredItem, 9> stored_items(const VelmoIniValues& v) {
  return {{
      {VelmoIniField::LocalFolder, "Diretorio Local", "wDiretorio",
       std::string(trim_blanks(v.local_folder))},
      {VelmoIniField::Role, "Servidor/Estacao", "w_servidor_ou_estacao", v.role},
      {VelmoIniField::ServerAddress, "Ip do Servidor", "w_ip_servidor",
       std::string(trim_blanks(v.server_address))},
      {VelmoIniField::DriveLetter, "Letra do Mapeamento", "wLetraMapeamento", v.drive_letter},
      {VelmoIniField::Share, "Nome do Compartilhamento", "wCompartilhamento",
       std::string(trim_blanks(v.share))},
      {VelmoIniField::ServerFolder, "Diretorio Servidor", "wDir_Servidor",
       stored_server_folder(v.server_folder)},
      {VelmoIniField::KeepMapping, "Manter o Mapeamento", "wManterMapeamento", v.keep_mapping},
      {VelmoIniField::UpdateMode, "Atualizar Executaveis", "wAtualManuAuto", v.update_mode},
      {VelmoIniField::UpdateConsole, "Atualizar rorazevi.exe", "atual_rorazevi", v.update_console},
  }};
}

}  // namespace

void check_velmo_ini_values(const VelmoIniValues& values) {
  // The slots are checked before the items, which decides the entry named when several values are
  // wrong.
  check_width(VelmoIniField::Type, "Tipo do B.D.", values.type, kTypeWidth);
  check_width(VelmoIniField::User, "Usuario do B.D.", values.user, kUserWidth);
  check_width(VelmoIniField::Password, "Senha do Usuario do B.D.", values.password, kPasswordWidth);
  check_width(VelmoIniField::Database, "Banco de Dados", values.database, kDatabaseWidth);
  check_width(VelmoIniField::Host, "LocalHost ou IP do Servidor", values.host, kHostWidth);
  for (const StoredItem& item : stored_items(values))
    check_item(item.field, item.label, item.value);
}

std::string stored_server_folder(std::string_view server_folder) {
  std::string folder(trim_blanks(server_folder));
  // The added backslash also lets a folder end in an underscore: "dados_" is stored as "dados_\",
  // which check_item accepts.
  if (folder.empty() || folder.back() != '\\') folder.push_back('\\');
  return folder;
}

std::string compose_velmo_ini_text(const VelmoIniValues& values) {
  check_velmo_ini_values(values);
  std::string text(kBlockMarker);
  // The marker and the five slots make 7 + 1 + 20 + 20 + 20 + 120 = 188 characters, kBlockLength,
  // where the reader starts the item list.
  text += padded(values.type, kTypeWidth);
  text += padded(values.user, kUserWidth);
  text += padded(values.password, kPasswordWidth);
  text += padded(values.database, kDatabaseWidth);
  text += padded(values.host, kHostWidth);
  for (const StoredItem& item : stored_items(values)) {
    text += item.value;
    text += kItemSeparator;
  }
  // The reader meets this as its tenth value and stops at the separator after it, storing nothing.
  text += kClosingMarker;
  text += kItemSeparator;
  return text;
}

std::string compose_history_record(const VelmoIniValues& values) {
  // The database values are checked too, although the record leaves them out, so a record is
  // refused for the same values as velmo.ini.
  check_velmo_ini_values(values);
  std::string record(kItemSeparator);
  // Each piece closes with a separator, so an empty item value shows as two separators in a row.
  auto piece = [&record](std::string_view text) {
    record += text;
    record += kItemSeparator;
  };
  piece("<<-Item->>");
  piece("cria_velmo_ini");
  for (const StoredItem& item : stored_items(values)) {
    piece(item.history_name);
    piece(item.value);
  }
  piece("NovoCampo");
  piece(" ");
  piece("<<-Fim_Item->>");
  return record;
}

bool write_velmo_ini(const Run& run, const VelmoIniValues& values) {
  // Composing throws on a bad value before the file is touched.
  const std::string text = compose_velmo_ini_text(values);
  return write_scrambled_file(run, std::string(kVelmoIniFile), text);
}

bool append_history_record(const Run& run, const VelmoIniValues& values) {
  const std::string record = compose_history_record(values);
  std::error_code error;
  const std::filesystem::path folder{std::string(kHistoryFolder)};
  if (!std::filesystem::is_directory(folder, error)) return false;
  const std::filesystem::path file = folder / std::string(kHistoryFile);
  // The file is scrambled in one piece, so a record can't simply be added at its end: the whole
  // text is unscrambled, extended and written again. A history file that does not exist yet reads
  // as empty, and the record starts it.
  return write_scrambled_file(run, file, read_scrambled_file(run, file) + record);
}

}  // namespace velmo::config
