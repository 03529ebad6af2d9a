// Opening values, connection defaults and the entry rules of the configuration form.
#include "config/form_state.h"

#include <cctype>

#include "config/current_folder.h"
#include "config/velmo_ini.h"

namespace velmo::config {
namespace {

// How far the server skips move the cursor: server address, drive letter, keep mapping,
// share, server folder, update mode and update console.
constexpr int kNetworkEntries = 7;

// One-letter values longer than one character keep the first character of their trimmed value.
std::string one_letter(const std::string& value) {
  if (value.size() <= 1) return value;
  const std::string trimmed(trim_blanks(value));
  return trimmed.empty() ? std::string(" ") : trimmed.substr(0, 1);
}

std::string or_default(const std::string& value, const char* fallback) {
  return value.empty() ? std::string(fallback) : value;
}

// The server folder offered on a server machine. It is padded like a typed folder so that
// the entry stays wide enough to type a station's folder should the role change later.
void server_folder_from_local(FormState& state) {
  state.values.server_folder = pad_to(state.values.local_folder, 40);
}

}  // namespace

FormState open_form_state(Run& run, std::string_view code) {
  FormState state{run, std::string(code), {}, std::nullopt};
  VelmoIniValues& v = state.values;
  v.local_folder = trim_blanks(NOME_DO_DIRETORIO_ATUAL());

  if (code != kRepairMode) {
    v.role = "S";
    v.server_address = std::string(15, ' ');
    v.drive_letter = "N";
    v.keep_mapping = "S";
    v.share = std::string(40, ' ');
    v.server_folder = std::string(40, ' ');
    v.update_mode = "A";
    v.update_console = "S";
    v.type = " ";
    v.host = std::string(120, ' ');
    v.user = std::string(20, ' ');
    v.password = std::string(20, ' ');
    v.database = std::string(20, ' ');
    return state;
  }

  std::string stored_local_folder;
  LER_DADOS_VELMO_INI(run, stored_local_folder, v.role, v.server_address, v.drive_letter, v.share,
                      v.server_folder, v.keep_mapping, v.update_mode, v.update_console);
  LER_ARQUIVO_INI(run, v.type, v.user, v.password, v.database, v.host);

  v.role = or_default(v.role, "S");
  v.drive_letter = or_default(v.drive_letter, "N");
  v.keep_mapping = or_default(v.keep_mapping, "S");
  v.update_mode = or_default(v.update_mode, "A");
  // A file written before the update-console item existed holds the closing marker there.
  const std::string_view console_item = trim_blanks(v.update_console);
  if (console_item.empty() || platform::to_upper(console_item) == "NOVOCAMPO") {
    v.update_console = "S";
  } else if (v.update_console.size() > 1) {
    v.update_console = v.update_console.substr(0, 1);
  }
  v.type = or_default(v.type, "P");

  for (std::string* text : {&v.server_address, &v.share, &v.server_folder, &v.host, &v.user,
                            &v.password, &v.database}) {
    *text = pad_to(trim_blanks(*text), 40);
  }
  for (std::string* letter : {&v.role, &v.drive_letter, &v.keep_mapping, &v.update_mode, &v.type}) {
    *letter = one_letter(*letter);
  }
  return state;
}

ConnectionDefaults connection_defaults(const Run& run, std::string_view type) {
  const bool postgres = type == "P";
  return {pad_to(postgres ? "127.0.0.1" : "localhost", 33),
          pad_to(postgres ? "postgres" : "root", 33),
          pad_to(run.deploy.default_database_password, 20), pad_to("velmo", 33)};
}

bool C001(FormState& state, console::EntryArrival& arrival) {
  if (state.values.role == "S" && !arrival.arrived_with(console::Key::Kind::Up)) {
    server_folder_from_local(state);
    arrival.press(console::Key::Kind::Enter, kNetworkEntries);
  }
  return true;
}

bool C002(FormState& state, console::EntryArrival& arrival) {
  if (state.values.role == "S" && arrival.arrived_with(console::Key::Kind::Up)) {
    server_folder_from_local(state);
    arrival.press(console::Key::Kind::Up, kNetworkEntries);
  }
  return true;
}

bool C003(FormState& state, std::string_view mode) {
  if (mode != kCreateMode) return true;
  VelmoIniValues& v = state.values;
  if (state.last_tried && state.last_tried->type == v.type) return true;
  ConnectionDefaults defaults = connection_defaults(state.run, v.type);
  v.host = std::move(defaults.host);
  v.user = std::move(defaults.user);
  v.password = std::move(defaults.password);
  v.database = std::move(defaults.database);
  return true;
}

std::optional<std::string> format_problem(VelmoIniField field, const std::string& value) {
  // Every other value is one the format certainly holds, so only `field` can be refused.
  VelmoIniValues probe{"\\", "S", "", "N", "", "", "S", "A", "S", "P", "", "", "", ""};
  switch (field) {
    case VelmoIniField::LocalFolder:
      probe.local_folder = value;
      break;
    case VelmoIniField::Role:
      probe.role = value;
      break;
    case VelmoIniField::ServerAddress:
      probe.server_address = value;
      break;
    case VelmoIniField::DriveLetter:
      probe.drive_letter = value;
      break;
    case VelmoIniField::Share:
      probe.share = value;
      break;
    case VelmoIniField::ServerFolder:
      probe.server_folder = value;
      break;
    case VelmoIniField::KeepMapping:
      probe.keep_mapping = value;
      break;
    case VelmoIniField::UpdateMode:
      probe.update_mode = value;
      break;
    case VelmoIniField::UpdateConsole:
      probe.update_console = value;
      break;
    case VelmoIniField::Type:
      probe.type = value;
      break;
    case VelmoIniField::User:
      probe.user = value;
      break;
    case VelmoIniField::Password:
      probe.password = value;
      break;
    case VelmoIniField::Database:
      probe.database = value;
      break;
    case VelmoIniField::Host:
      probe.host = value;
      break;
  }
  try {
    check_velmo_ini_values(probe);
  } catch (const VelmoIniValueError& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

}  // namespace velmo::config
