// The configuration form on screen: drawing it, moving through its entries, confirming,
// testing the connection and saving velmo.ini with its history record.
#include "config/form.h"

#include <filesystem>
#include <functional>
#include <system_error>

#include "config/form_state.h"
#include "config/ini_connect.h"
#include "config/velmo_ini.h"
#include "config/velmo_ini_writer.h"
#include "console/form.h"
#include "console/layout.h"
#include "console/messages.h"
#include "data/server_connect.h"
#include "data/sqldriver/driver.h"

namespace velmo::config {
namespace {

constexpr const char* kFormTitle = "Criacao do Arquivo de Configuracao velmo.ini";

// The work frame's right side stands in the last column; nothing of the form may cover it.
constexpr int kLastInsideColumn = console::Screen::kCols - 2;
// The local folder is shown left of the version label, a blank between them however long
// the folder is.
constexpr int kVersionColumn = 56;
// Column 54, which leaves 55 blank before the version label.
constexpr int kFolderLastColumn = kVersionColumn - 2;

// A check that refuses a value the file cannot hold, telling the operator why.
std::function<bool(std::string&)> fits(Run& run, VelmoIniField field) {
  // The check holds the run by reference, so the Run must outlive the form. format_problem tries
  // the value among otherwise valid ones, so the message concerns this field alone.
  return [&run, field](std::string& value) {
    if (auto problem = format_problem(field, value)) {
      console::G_ERRO(run.con, *problem);
      return false;
    }
    return true;
  };
}

// Compares the whole text and case, so a lower-case or padded letter is refused.
std::function<bool(std::string&)> one_of(const char* first, const char* second) {
  return [first, second](std::string& value) { return value == first || value == second; };
}

void draw_screen(FormState& state) {
  console::Console& con = state.run.con;
  con.screen.set_colour(con.vcor_padrao);
  con.screen.clear(0, 0, console::Screen::kRows - 1, console::Screen::kCols - 1);
  const console::Attr status = console::parse_colour(con.vcor_status).standard;
  con.screen.fill(0, 0, 0, console::Screen::kCols - 1, status);
  con.screen.write(0, 29, ">>> VELMO SISTEMAS <<<", status);
  console::G_LIMPA(con);
  console::G_TELA(con, kFormTitle, "VELMO");
  console::G_BARHLP(con, 1);
  con.screen.set_colour(con.vcor_padrao);
  con.screen.write(4, kVersionColumn, std::string("Versao ") + "Banco de Dados");
  const std::string folder_line = "Diretorio Local.: " + state.values.local_folder;
  // From column 5 to 54 there is room for 50 characters. The label takes 18 of them, so a folder
  // longer than 32 is cut on screen only; the value itself stays whole.
  con.screen.write(4, 5, folder_line.substr(0, kFolderLastColumn - 5 + 1));
}

}  // namespace

console::FormResult edit_form(FormState& state) {
  draw_screen(state);
  Run& run = state.run;
  VelmoIniValues& v = state.values;
  console::Form form(run.con);
  form.set_last_column(kLastInsideColumn);

  // Entries are visited in the order they are added. C001 and C002 jump seven places: for role S,
  // Enter leads from the server address to the type, and Up leads from the update-console entry
  // back to the role. Adding, removing or moving an entry between them means changing
  // kNetworkEntries too.
  form.add(9, 5, "Servidor/Estacao..........:", v.role).check = one_of("E", "S");
  auto& address = form.add(10, 5, "Ip do Servidor............:", v.server_address);
  address.check = fits(run, VelmoIniField::ServerAddress);
  address.condition = [&state](console::EntryArrival& arrival) { return C001(state, arrival); };
  form.add(11, 5, "Letra do Mapeamento.......:", v.drive_letter).check =
      fits(run, VelmoIniField::DriveLetter);
  form.add(11, 40, "Manter o Mapeamento? S/N..:", v.keep_mapping).check = one_of("S", "N");
  form.add(12, 5, "Nome do Compartilhamento..:", v.share).check = fits(run, VelmoIniField::Share);
  form.add(13, 5, "Diretorio Servidor.:", v.server_folder).check =
      fits(run, VelmoIniField::ServerFolder);
  form.add(14, 5, "Atualizar Executaveis da Estacao (Automaticamente/Manual).:", v.update_mode)
      .check = one_of("A", "M");
  auto& console_entry = form.add(15, 5, "Atualizar rorazevi.exe ? S/N.:", v.update_console);
  console_entry.check = one_of("S", "N");
  console_entry.condition = [&state](console::EntryArrival& arrival) {
    return C002(state, arrival);
  };
  // C003 runs only for an accepted letter. In create mode it fills host, user, password and
  // database with that engine's defaults, unless the last attempt already used the same type; so
  // what was typed survives a refused connection.
  form.add(17, 5, "(P-Postgresql / M-MySql)....:", v.type).check = [&state](std::string& value) {
    if (value != "P" && value != "M") return false;
    return C003(state, state.mode);
  };
  form.add(18, 5, "LocalHost ou IP do Servidor.:", v.host).check = fits(run, VelmoIniField::Host);
  form.add(19, 5, "Usuario do B.D..............:", v.user).check = fits(run, VelmoIniField::User);
  auto& password = form.add(20, 5, "Senha do Usuario do B.D.....:", v.password);
  password.masked = true;
  password.check = fits(run, VelmoIniField::Password);
  form.add(21, 5, "Banco de Dados (DataBase)...:", v.database).check =
      fits(run, VelmoIniField::Database);

  run.con.screen.set_cursor_shape(console::CursorShape::Normal);
  return form.run();
}

void save_form(FormState& state) {
  Run& run = state.run;
  // Copied before the server folder is changed to its stored form, so that a failed save can give
  // the operator back the padded, editable text.
  const VelmoIniValues typed = state.values;

  // A local folder the file cannot hold cannot be fixed in the form; say so and write nothing.
  try {
    check_velmo_ini_values(state.values);
  } catch (const VelmoIniValueError& error) {
    console::G_ERRO(run.con, error.what());
    return;
  }

  VelmoIniValues& v = state.values;
  // Recorded before connecting, so a refused attempt counts as well: C003 then leaves the typed
  // connection values alone while the type stays the same.
  state.last_tried = DatabaseAttempt{v.type, v.user, v.password, v.database, v.host};
  v.server_folder = stored_server_folder(v.server_folder);

  const DatabaseAttempt& attempt = *state.last_tried;
  // The connection is tested before the file is written, so refused values never replace an
  // existing velmo.ini.
  const int connection = data::add_connection(run, attempt.type, attempt.host, attempt.database,
                                              attempt.user, attempt.password);
  if (connection < 0) {
    console::G_ERRO(run.con, kConnectionRefused);
    state.values = typed;
    return;
  }
  // A connection the run already holds is kept; the tested one is taken over only when there is
  // none.
  if (run.settings.NCNN <= 0) run.settings.NCNN = connection;

  if (!write_velmo_ini(run, v)) {
    console::ALERTA(run.con, "Nao foi possivel gravar o arquivo \"velmo.ini\"");
    state.values = typed;
    return;
  }
  std::error_code error;
  // The history is optional: without its folder no record is attempted, and a record that fails is
  // reported but does not undo the save. With the error argument, a folder that cannot be examined
  // counts as absent instead of throwing.
  const bool keeps_history = std::filesystem::is_directory(std::string(kHistoryFolder), error);
  if (keeps_history && !append_history_record(run, v)) {
    console::G_ERRO(run.con, "Nao foi possivel gravar o historico tmp\\velmo001.ini");
  }
  console::ALERTA(run.con, kSavedNotice);
  // Must come before G__CANCEL, which ends the program.
  run.db.commit_all();
  console::G__CANCEL(run.con);
}

bool CRIAR_O_ARQ_VELMO_INI(Run& run, std::string_view code) {
  console::Console& con = run.con;
  // Saved before the form draws over it, and put back when the operator leaves with Esc.
  const console::Region opening_screen = con.screen.save_all();
  con.screen.set_cursor_shape(console::CursorShape::Normal);
  console::G_TELA(con, "Velmo - Modulo Chamador Velmo", "Velmo");

  FormState state = open_form_state(run, code);
  // Esc is the only way to return from here. Declining the confirmation or a save that fails opens
  // the form again with the same state, and a successful save ends the program inside save_form.
  while (true) {
    if (edit_form(state) == console::FormResult::Abandoned) {
      con.screen.set_cursor_shape(console::CursorShape::Hidden);
      con.screen.restore(opening_screen);
      return false;
    }
    if (console::G_CONF(con, "Confirma os Dados")) save_form(state);
  }
}

bool POSSUI_OU_CRIA_VELMO_INI_N_VERSAO(Run& run) {
  std::error_code error;
  const bool present = std::filesystem::exists(std::string(kVelmoIniFile), error);
  // When the file is missing, no connection is tried and the form opens in create mode; a file
  // that is present but does not connect opens it in repair mode.
  if (present && CONECTOU_COM_O_BANCO_DE_DADOS(run)) return true;

  CRIAR_O_ARQ_VELMO_INI(run, present ? kRepairMode : kCreateMode);
  if (console::G_CONF(run.con, "Finalizar")) console::G__CANCEL(run.con);
  // Reached when the operator chose to stay. NCNN can be positive if a test in the form connected
  // but velmo.ini could not be written.
  return run.settings.NCNN > 0;
}

}  // namespace velmo::config
