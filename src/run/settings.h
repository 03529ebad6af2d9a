// The run settings and the Run context that every routine of the launcher receives.
// One header, included by every layer above the console and the driver, so that a test builds
// a fresh run in one line and no routine reaches for a global.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "data/sqldriver/types.h"
#include "platform/signature.h"
#include "run/run_record.h"

namespace velmo::sqldriver {
class Driver;
}

namespace velmo {

// Values shared with the product's other programs and its update executable; they live in
// velmoatualiza.conf, never in the source.
struct DeploymentSettings {
  std::string data_key;                 // 15 characters
  std::string package_password_prefix;  // 16 printable characters
  std::string program_file_key_suffix;  // 8 characters
  std::uint16_t generator = 0;
  std::string update_access_argument;  // 8 characters
  std::string default_database_password;
  std::string drive_root;         // a station's drive letter stands for drive_root/<letter>
  std::string drive_map_command;  // run with the folder, the server address and the share
  // The vendor's key; when there is one, only a package that its signature file proves to be
  // the vendor's is applied.
  std::optional<platform::SigningKey> package_public_key;
  // How the database connection is protected; the CA file's path is resolved against the
  // settings file's folder once the file is loaded.
  sqldriver::TlsSettings database_tls;
};

// Settings that exist once a step creates them are optional. The prefix says what a name holds:
//   V_     a value of the installation (role, server, keys, the connection's database);
//   W_     a working value of this run (the argument, the form's answers, the executable);
//   vcor_  a colour string; those live on the console (console::Console::vcor_padrao).
struct RunSettings {
  // Created by MAIN.
  std::string W_ARQ__PARAM;
  int NCNN = 0;
  std::string W_TIPO_BD, W_USER_ROOT_BD, W_SENHA_ROOT_BD, W_DATABASE_BD, W_IP_BANCO_DADOS;
  std::string W_TEM_ARQ_VELMO_INI;
  std::string WDIRETORIO, W_SERVIDOR_OU_ESTACAO, W_IP_SERVIDOR, WLETRAMAPEAMENTO, WCOMPARTILHAMENTO,
      WDIR_SERVIDOR, WMANTERMAPEAMENTO, WATUALIZACAOAUTOMATICAMANUAL, WATUAL_RORAZEVI;

  // Platform and data-layer settings.
  bool VLINUX = false;
  std::string W_BARRA_LINUX_WIN, VBARRALINUX;
  std::string W_EXE_PARA_GERAR;
  std::string V_DBF_OU_BD;
  bool VLINUXBD = false;
  std::string VDRIVER_TABELAS;
  bool VINDICES_LOCAIS = false;
  int WSEQUE = 0;
  int WPAR_IMET = 0;
  std::string V_RET_DADOS_INDICES_DA_TABELA;
  std::string V_USAR_ARQ_IMP_EXP_DE_OUTRA_DATABASE;

  // Key settings.
  std::string V_SENHA_B_D, V_SENHA_ARQUIVOS_VERSOES_NO_SITE, V_SENHA_DO_ZIP;

  // From the configuration file.
  std::optional<std::string> V_DIRETORIO_LOCAL, V_ESTACAO_OU_SERVIDOR, V_IP_DO_SERVIDOR,
      V_LETRA_MAPEAMENTO_DO_SERVIDOR, V_NOME_DO_COMPARTILHAMENTO, V_DIRETORIO_SERVIDOR,
      V_ATUAL_ESTACAO_AUTOMATICO_OU_MANUAL;

  // Of the open connection; the password is kept in memory only.
  std::optional<std::string> V_TIPO_BD, V_IP_BANCO_DADOS, V_DATABASE_BD, V_USER_ROOT_BD,
      V_SENHA_ROOT_BD;

  // Start-up data settings.
  std::string W_RORAZEVI_VCOLINUX_VELMOWIN;
  std::string V_VERSAO_DOS_DADOS_LINUX_OU_WINDOWS_VERSAO;
};

struct Run {
  console::Console& con;
  const DeploymentSettings& deploy;
  sqldriver::Driver& db;
  RunSettings settings{};
  RunRecord record{};
  // Set by test code alone, as the driver's round-trip hook is: called at named points of the
  // package step, so that a test can change the folder there and not hope to hit it.
  std::function<void(std::string_view point)> pause_for_test{};
};

// Text comparison with exact comparison off: true when `right` is empty, false when `left` is
// shorter, otherwise whether `left` begins with `right`.
inline bool equals(std::string_view left, std::string_view right) {
  if (right.empty()) return true;
  if (left.size() < right.size()) return false;
  return left.substr(0, right.size()) == right;
}

// Same length and the same characters, trailing blanks included.
inline bool is_exactly(std::string_view left, std::string_view right) { return left == right; }

}  // namespace velmo
