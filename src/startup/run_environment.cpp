// The environment settings and the platform settings of a run. The stored formats (paths
// with backslashes, the Windows role of the data) stay those of the product's Windows
// installations, whatever system the launcher itself runs on.
#include "startup/run_environment.h"

namespace velmo::startup {

void PREPARA_AMBIENTE(Run& run) {
  console::Environment& env = run.con.env;
  env.console_output = true;
  env.deleted_hidden = true;
  env.menu_wrap = true;
  env.intensity = true;
  env.esc_in_forms = true;
  env.scoreboard = false;
  env.bell = false;
  env.exact_compare = false;
  env.output_to_screen = true;
  env.printer = false;
  env.confirm = false;  // a filled entry is left at once; the configuration form relies on it
  env.decimals = 5;
  env.date_format = "dd/mm/yyyy";
  env.delimiters = false;
}

std::string QUAL_EXECUTAVEL_GERAR() { return "G"; }

void PEGA_DADOS_DO_SISTEMA(Run& run) {
  RunSettings& s = run.settings;
  s.VLINUX = false;
  s.W_BARRA_LINUX_WIN = "\\";
  s.W_EXE_PARA_GERAR = QUAL_EXECUTAVEL_GERAR();
  if (equals(s.W_EXE_PARA_GERAR, "G")) s.V_DBF_OU_BD = "B";

  s.VINDICES_LOCAIS = false;
  s.VDRIVER_TABELAS = "SQL";
  s.WSEQUE = 1;
  s.WPAR_IMET = 1;
  s.V_RET_DADOS_INDICES_DA_TABELA = "N";
  s.V_USAR_ARQ_IMP_EXP_DE_OUTRA_DATABASE = "N";
  s.VLINUXBD = equals(s.V_DBF_OU_BD, "B");
  s.VBARRALINUX = s.W_BARRA_LINUX_WIN;
}

}  // namespace velmo::startup
