// Start-up data settings: the data-platform marker in the user table, the kind of executable,
// and the version-control upkeep; on a station this may map the server's share.
#pragma once

#include <string>

#include "run/settings.h"

namespace velmo::startup {

void ROTINAS_INICIAIS(Run& run);
std::string PEGA_VERSAO_DA_BASE_LINUX_OU_WINDOWS(Run& run);
void ATRIBUI_VARIAVEIS(Run& run);
void QUAL_A_VERSAO_DADOS_LINUX_OU_WINDOWS_N_VERSAO(Run& run);
std::string MAPEAR_NO_SERVIDO_N_VERSAO(Run& run);
bool MAPEAR_UNIDADE_DE_REDE_N_VERSAO(Run& run, const std::string& drive,
                                     const std::string& server_address, const std::string& share);

}  // namespace velmo::startup
