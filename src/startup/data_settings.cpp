// The data-platform marker says whether the installation's data belong to a Windows ("W") or a
// Linux ("L") installation of the product. It is decided once and kept in field C430 of the
// built-in user's record.
//
// On Linux a station's drive letter stands for a folder (drive_root/<letter> of the deployment
// settings) and mapping it runs the deployment's drive_map_command with the folder, the server
// address and the share as separate arguments, never through a shell. What the operator sees
// is the Windows command it stands for.
#include "startup/data_settings.h"

#include <filesystem>
#include <optional>

#include "console/messages.h"
#include "data/sqldriver/driver.h"
#include "data/tables.h"
#include "data/text.h"
#include "platform/drive.h"
#include "platform/files.h"
#include "versioning/version_control.h"

namespace velmo::startup {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBuiltInUser = "VEL";

// A fixed-width field's value without the blanks that fill it out.
std::string trim_right(std::string_view text) {
  const auto last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string first_char(std::string_view text) { return std::string(text.substr(0, 1)); }

std::string drive_of(const Run& run) {
  return run.settings.V_LETRA_MAPEAMENTO_DO_SERVIDOR.value_or("") + ":";
}

// The folder a drive such as "F:" stands for on this system; empty for no drive letter.
fs::path drive_folder(const Run& run, const std::string& drive) {
  return platform::drive_folder(run.deploy.drive_root, drive.empty() ? ' ' : drive.front());
}

// The product's folder on the server, as reached through the station's drive; none when the
// drive is no drive or the configured folder would lead out of it.
std::optional<fs::path> server_folder(const Run& run, const std::string& drive) {
  return platform::folder_on_drive(drive_folder(run, drive),
                                   run.settings.V_DIRETORIO_SERVIDOR.value_or(""));
}

bool server_folder_exists(const Run& run, const std::string& drive) {
  const auto folder = server_folder(run, drive);
  return folder && platform::folder_exists(*folder);
}

bool in_server_folder(const Run& run, const std::string& name) {
  const auto folder = server_folder(run, drive_of(run));
  return folder && platform::file_exists(*folder / name);
}

void write_marker(Run& run, const std::string& letter) {
  while (data::G_EM_USO(run)) {
  }
  run.db.put("C430", letter + std::string(40, ' '));
  run.db.commit();
  data::G_DESTRAVA(run);
}

// Steps a-f of the decision, on the built-in user's record.
std::string decide_marker(Run& run) {
  const std::string marker = first_char(run.db.get("C430"));
  if (is_exactly(marker, "W") || is_exactly(marker, "L")) return marker;

  const std::string kind = first_char(run.db.get("C496"));
  std::string result;
  if (is_exactly(kind, "7")) {
    result = "W";
  } else if (is_exactly(kind, "8")) {
    result = "L";
  } else if (equals(run.settings.V_ESTACAO_OU_SERVIDOR.value_or(""), "S")) {
    result = platform::file_exists("vcolinux") ? "L" : "W";
  } else if (MAPEAR_NO_SERVIDO_N_VERSAO(run) == "S") {
    if (in_server_folder(run, "vcolinux")) {
      result = "L";
    } else if (in_server_folder(run, "rorazevi.exe")) {
      result = "W";
    }
  }
  if (result.empty()) return " ";
  write_marker(run, result);
  return result;
}

}  // namespace

std::string PEGA_VERSAO_DA_BASE_LINUX_OU_WINDOWS(Run& run) {
  std::string result = " ";
  // Opening the user table puts it on its first record.
  const bool opened_here = data::G_CALLEXE_ABRE(run, "US");
  for (; !run.db.eof(); run.db.skip()) {
    if (is_exactly(trim_right(run.db.get("C001")), kBuiltInUser)) {
      result = decide_marker(run);
      break;
    }
  }
  if (opened_here) run.db.close("US");
  return result;
}

void ATRIBUI_VARIAVEIS(Run& run) {
  if (equals(run.settings.W_EXE_PARA_GERAR, "G")) run.settings.W_RORAZEVI_VCOLINUX_VELMOWIN = "G";
}

void ROTINAS_INICIAIS(Run& run) {
  PEGA_VERSAO_DA_BASE_LINUX_OU_WINDOWS(run);
  ATRIBUI_VARIAVEIS(run);
  const std::string& kind = run.settings.W_RORAZEVI_VCOLINUX_VELMOWIN;
  const int origin = (kind == "1" || kind == "2" || kind == "3") ? 1 : 2;
  versioning::CONFERIR_SE_TEM_OS_CAMPOS_DE_CONTROLE_DE_VERSOES_N_VERSAO(run, origin);
}

void QUAL_A_VERSAO_DADOS_LINUX_OU_WINDOWS_N_VERSAO(Run& run) {
  auto& version = run.settings.V_VERSAO_DOS_DADOS_LINUX_OU_WINDOWS_VERSAO;
  version = " ";
  // Opening (or selecting) the user table puts it on its first record, which is both the
  // record to come back to and where the search starts.
  const bool opened_here = data::G_CALLEXE_ABRE(run, "US");
  const auto remembered = run.db.recno();
  bool moved = false;
  for (; !run.db.eof(); run.db.skip(), moved = true) {
    if (equals(run.db.get("C001"), kBuiltInUser)) {
      const std::string letter = first_char(data::trim_blanks(run.db.get("C430")));
      if (letter == "W" || letter == "L") version = letter;
      break;
    }
  }
  if (opened_here) {
    run.db.close("US");
    return;
  }
  if (!moved) return;
  for (run.db.go_top(); !run.db.eof() && run.db.recno() != remembered;) run.db.skip();
}

std::string MAPEAR_NO_SERVIDO_N_VERSAO(Run& run) {
  std::string answer = "N";
  console::MENSAGEM_NO_RODAPE(run.con, "Mapeado no Servido");
  const std::string drive = drive_of(run);
  const bool answered_before = platform::drive_answers(drive_folder(run, drive));
  const bool usable = answered_before || MAPEAR_UNIDADE_DE_REDE_N_VERSAO(
                                             run, drive, run.settings.V_IP_DO_SERVIDOR.value_or(""),
                                             run.settings.V_NOME_DO_COMPARTILHAMENTO.value_or(""));
  if (usable) {
    if (server_folder_exists(run, drive)) {
      answer = "S";
    } else if (answered_before) {
      console::G_ERRO(run.con, "Nao Achou o Diretorio " + drive +
                                   run.settings.V_DIRETORIO_SERVIDOR.value_or(""));
    }
  }
  return answer;
}

bool MAPEAR_UNIDADE_DE_REDE_N_VERSAO(Run& run, const std::string& drive,
                                     const std::string& server_address, const std::string& share) {
  const auto saved = run.con.screen.save_all();
  // The text the operator knows; the work is done by the deployment's mapping command.
  const std::string command = "net use " + drive + " \\\\" + server_address + "\\" + share;
  console::G_MENS(run.con, "Mapeando \"" + command + "\"");
  if (server_address.empty()) console::G_ERRO(run.con, "IP do Servidor Vazio - w_ip_do_servidor");
  if (share.empty()) {
    console::G_ERRO(run.con, "Nome do Compartilhamento Vazio - w_nome_do_compartilhamento");
  }

  const fs::path folder = drive_folder(run, drive);
  bool result = false;
  if (!server_address.empty() && !share.empty() && platform::drive_answers(folder)) {
    result = true;
  } else {
    if (!server_address.empty() && !share.empty()) console::G_ERRO(run.con, "");
    if (console::G_CONF(run.con, "Mapear no SERVIDOR - \"" + command + "\"")) {
      run.con.backend().suspend();
      platform::map_drive(run.deploy.drive_map_command, folder, server_address, share);
      run.con.backend().resume();
      console::G_ERRO(run.con, platform::drive_answers(folder) ? "mapeou" : "nao mapeou");
      result = server_folder_exists(run, drive);
    }
  }
  run.con.screen.restore(saved);
  run.con.present();
  return result;
}

}  // namespace velmo::startup
