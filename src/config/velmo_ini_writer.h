// Composing velmo.ini and its history records from the values the configuration form
// confirmed, and writing both files. A value that the format cannot hold is refused before
// anything is written.
#pragma once

#include <stdexcept>
#include <string>

#include "run/settings.h"

namespace velmo::config {

inline constexpr std::string_view kHistoryFolder = "tmp";
inline constexpr std::string_view kHistoryFile = "velmo001.ini";

// The confirmed values of the configuration form, as entered.
struct VelmoIniValues {
  std::string local_folder;    // item 1, as NOME_DO_DIRETORIO_ATUAL gives it
  std::string role;            // item 2, "S" or "E"
  std::string server_address;  // item 3
  std::string drive_letter;    // item 4
  std::string share;           // item 5
  std::string server_folder;   // item 6; a closing backslash is added when composing
  std::string keep_mapping;    // item 7, "S" or "N"
  std::string update_mode;     // item 8, "A" or "M"
  std::string update_console;  // item 9, "S" or "N"
  std::string type;            // "P" or "M"
  std::string user;
  std::string password;
  std::string database;
  std::string host;
};

enum class VelmoIniField {
  LocalFolder,
  Role,
  ServerAddress,
  DriveLetter,
  Share,
  ServerFolder,
  KeepMapping,
  UpdateMode,
  UpdateConsole,
  Type,
  User,
  Password,
  Database,
  Host
};

// A value the file cannot hold. what() is a short operator text naming the entry, fit for
// the footer row, e.g. "Usuario do B.D.: no maximo 20 caracteres".
class VelmoIniValueError : public std::runtime_error {
 public:
  VelmoIniValueError(VelmoIniField field, const std::string& message)
      : std::runtime_error(message), field_(field) {}
  VelmoIniField field() const { return field_; }

 private:
  VelmoIniField field_;
};

// Throws VelmoIniValueError for the first value the format cannot hold.
void check_velmo_ini_values(const VelmoIniValues& values);

// The server folder as stored: trimmed, with a closing backslash (an empty one: "\").
std::string stored_server_folder(std::string_view server_folder);

// The plain text of velmo.ini: the database block and the item list.
std::string compose_velmo_ini_text(const VelmoIniValues& values);
// One history record; it holds no database value.
std::string compose_history_record(const VelmoIniValues& values);

// Checks the values, then replaces velmo.ini in the current folder. Returns whether the file
// was written.
bool write_velmo_ini(const Run& run, const VelmoIniValues& values);
// Checks the values, then adds a record at the end of tmp/velmo001.ini. Without the folder
// tmp no record is kept; returns whether the record was written.
bool append_history_record(const Run& run, const VelmoIniValues& values);

}  // namespace velmo::config
