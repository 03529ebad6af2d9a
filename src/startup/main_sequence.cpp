// The start-up sequence. Each step runs to its end before the next begins; MAIN looks at no
// step's result, every failure is told and handled by the step that owns it.
#include "startup/main_sequence.h"

#include "config/form.h"
#include "config/velmo_ini.h"
#include "console/layout.h"
#include "console/messages.h"
#include "platform/signature.h"
#include "run/scrambling.h"
#include "startup/data_settings.h"
#include "startup/package.h"
#include "startup/run_environment.h"

namespace velmo::startup {

void MAIN(Run& run, std::optional<std::string> argument) {
  // 1. The run settings: NCNN 0, the message counter 1, the others empty.
  run.settings = RunSettings{};
  run.settings.NCNN = 0;
  run.con.W_SEQ_DE_MENSAGEM = 1;

  // 2. The start screen with its first progress message.
  console::COMECAR_TELA_INICIAL_N_VERSAO(run.con);

  // 3. The package file name, handed on as typed.
  run.settings.W_ARQ__PARAM = argument.value_or(std::string{});
  // Reading a large package for its signature check goes on while the steps below wait on
  // the station's configuration and the database.
  const auto package_read_ahead = read_package_ahead(run, run.settings.W_ARQ__PARAM);

  // 4-6. Keys, run-time environment, platform and data-layer settings.
  run::SENHAS_PARA_CRIPTOGRAFAR_N_VERSAO(run);
  PREPARA_AMBIENTE(run);
  PEGA_DADOS_DO_SISTEMA(run);

  // 7. velmo.ini present and connecting, else the configuration form (which may end the run).
  config::POSSUI_OU_CRIA_VELMO_INI_N_VERSAO(run);

  // 8-9. The configuration items.
  RunSettings& s = run.settings;
  s.WDIRETORIO = s.W_SERVIDOR_OU_ESTACAO = s.W_IP_SERVIDOR = s.WLETRAMAPEAMENTO = "";
  s.WCOMPARTILHAMENTO = s.WDIR_SERVIDOR = s.WMANTERMAPEAMENTO = "";
  s.WATUALIZACAOAUTOMATICAMANUAL = s.WATUAL_RORAZEVI = "";
  config::LER_DADOS_VELMO_INI(run, s.WDIRETORIO, s.W_SERVIDOR_OU_ESTACAO, s.W_IP_SERVIDOR,
                              s.WLETRAMAPEAMENTO, s.WCOMPARTILHAMENTO, s.WDIR_SERVIDOR,
                              s.WMANTERMAPEAMENTO, s.WATUALIZACAOAUTOMATICAMANUAL,
                              s.WATUAL_RORAZEVI);

  // 10. The data-platform marker, the kind of executable and the version-control upkeep.
  ROTINAS_INICIAIS(run);

  // 11. The marker read back into the run settings.
  QUAL_A_VERSAO_DADOS_LINUX_OU_WINDOWS_N_VERSAO(run);

  // 12. The package named on the command line; it ends the run itself.
  GERAR_VELMOATUALIZA(run, run.settings.W_ARQ__PARAM, package_read_ahead.get());
}

}  // namespace velmo::startup
