// The data-platform marker says whether the installation's data belong to a Windows ("W") or a
// Linux ("L") installation of the product. It is decided once and kept in field C430 of the
// built-in user's record.
//
// On Linux a station's drive letter stands for a folder (drive_root/<letter> of the deployment
// settings) and mapping it runs the deployment's drive_map_command with the folder, the server
// address and the share as separate arguments, never through a shell. What the operator sees
// is the Windows command it stands for.
#include "startup/data_settings.h"

#include <algorithm>
#include <filesystem>

#include "console/messages.h"
#include "data/sqldriver/driver.h"
#include "data/tables.h"
#include "platform/command.h"
#include "platform/drive.h"
#include "platform/files.h"
#include "versioning/version_control.h"

namespace velmo::startup {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBuiltInUser = "VEL";

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string first_char(const std::string& text) { return text.substr(0, 1); }

// The folder a drive such as "F:" stands for on this system.
fs::path drive_folder(const Run& run, const std::string& drive) {
  return platform::drive_folder(run.deploy.drive_root, drive.empty() ? ' ' : drive.front());
}

// The product's folder on the server, as reached through the station's drive.
fs::path server_folder(const Run& run, const std::string& drive) {
  std::string relative = run.settings.V_DIRETORIO_SERVIDOR.value_or("");
  std::replace(relative.begin(), relative.end(), '\\', '/');
  while (!relative.empty() && relative.front() == '/') relative.erase(relative.begin());
  return drive_folder(run, drive) / relative;
}

std::string drive_of(const Run& run) {
  return run.settings.V_LETRA_MAPEAMENTO_DO_SERVIDOR.value_or("") + ":";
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
  if (marker == "W" || marker == "L") return marker;

  const std::string kind = first_char(run.db.get("C496"));
  std::string result;
  if (kind == "7") {
    result = "W";
  } else if (kind == "8") {
    result = "L";
  } else if (is_exactly(run.settings.V_ESTACAO_OU_SERVIDOR.value_or(""), "S")) {
    result = platform::file_exists("vcolinux") ? "L" : "W";
  } else if (MAPEAR_NO_SERVIDO_N_VERSAO(run) == "S") {
    const fs::path folder = server_folder(run, drive_of(run));
    if (platform::file_exists(folder / "vcolinux")) {
      result = "L";
    } else if (platform::file_exists(folder / "rorazevi.exe")) {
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
  const bool opened_here = data::G_CALLEXE_ABRE(run, "US");
  for (run.db.go_top(); !run.db.eof(); run.db.skip()) {
    if (trim(run.db.get("C001")) == kBuiltInUser) {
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
  const bool opened_here = data::G_CALLEXE_ABRE(run, "US");
  const auto remembered = run.db.recno();
  for (run.db.go_top(); !run.db.eof(); run.db.skip()) {
    if (equals(run.db.get("C001"), kBuiltInUser)) {
      const std::string letter = first_char(trim(run.db.get("C430")));
      if (letter == "W" || letter == "L") version = letter;
      break;
    }
  }
  if (opened_here) {
    run.db.close("US");
    return;
  }
  for (run.db.go_top(); !run.db.eof() && run.db.recno() != remembered;) run.db.skip();
}

std::string MAPEAR_NO_SERVIDO_N_VERSAO(Run& run) {
  std::string answer = "N";
  console::MENSAGEM_NO_RODAPE(run.con, "Mapeado no Servido");
  const std::string drive = drive_of(run);
  const bool answered_before = platform::folder_exists(drive_folder(run, drive));
  const bool usable = answered_before || MAPEAR_UNIDADE_DE_REDE_N_VERSAO(
                                             run, drive, run.settings.V_IP_DO_SERVIDOR.value_or(""),
                                             run.settings.V_NOME_DO_COMPARTILHAMENTO.value_or(""));
  if (usable) {
    if (platform::folder_exists(server_folder(run, drive))) {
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
  const std::string command = "net use " + drive + " \\\\" + server_address + "\\" + share;
  console::G_MENS(run.con, "Mapeando \"" + command + "\"");
  if (server_address.empty()) console::G_ERRO(run.con, "IP do Servidor Vazio - w_ip_do_servidor");
  if (share.empty()) {
    console::G_ERRO(run.con, "Nome do Compartilhamento Vazio - w_nome_do_compartilhamento");
  }

  const fs::path folder = drive_folder(run, drive);
  bool result = false;
  if (!server_address.empty() && !share.empty()) {
    if (platform::folder_exists(folder)) {
      run.con.screen.restore(saved);
      return true;
    }
    console::G_ERRO(run.con, "");
  }
  if (console::G_CONF(run.con, "Mapear no SERVIDOR - \"" + command + "\"")) {
    run.con.backend().suspend();
    platform::run_program(run.deploy.drive_map_command, {folder.string(), server_address, share});
    run.con.backend().resume();
    console::G_ERRO(run.con, platform::folder_exists(folder) ? "mapeou" : "nao mapeou");
    result = platform::folder_exists(server_folder(run, drive));
  }
  run.con.screen.restore(saved);
  return result;
}

}  // namespace velmo::startup
