// The one run that tests build: the virtual screen with a back end and keys of the test's
// choosing, a fake clock, deployment settings (the example ones unless given) with the keys
// start-up makes from them, and a real table driver logging where the test says. A test that
// needs a database connects the run to a throw-away one; a run without a database never
// touches a server.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "data/sqldriver/driver.h"
#include "run/scrambling.h"
#include "run/settings.h"
#include "support/example_deployment.h"
#include "support/test_support.h"

namespace velmo::testing {

// The settings of a run whose tables are SQL tables, as the data settings leave them.
inline void use_sql_tables(RunSettings& settings) {
  settings.WSEQUE = 1;
  settings.WPAR_IMET = 1;
  settings.VLINUXBD = true;
  settings.VDRIVER_TABELAS = "SQL";
  settings.V_RET_DADOS_INDICES_DA_TABELA = "N";
  settings.V_USAR_ARQ_IMP_EXP_DE_OUTRA_DATABASE = "N";
}

template <class Keys = console::ScriptedKeys, class Backend = console::NullBackend>
class BasicTestRun {
 public:
  // `attended` false: a scripted run, which nobody watches.
  explicit BasicTestRun(std::filesystem::path log = "sql1.log",
                        DeploymentSettings deployment = example_deployment(), bool attended = true)
      : con(backend, keys, clock, attended), deploy(std::move(deployment)), db(std::move(log)) {
    db.set_tls(deploy.database_tls);
    run::SENHAS_PARA_CRIPTOGRAFAR_N_VERSAO(run);
  }
  BasicTestRun(const BasicTestRun&) = delete;
  BasicTestRun& operator=(const BasicTestRun&) = delete;

  console::FakeClock clock;
  Keys keys{clock};
  Backend backend;
  console::Console con;
  DeploymentSettings deploy;
  sqldriver::Driver db;
  Run run{con, deploy, db};

  // Connects the run to `database` (its number in NCNN) with the settings of a run on SQL
  // tables; false when the driver refused the connection.
  bool connect(const TestDatabase& database) {
    run.settings.NCNN = db.add_connection(database.type_code(), database.connection_string());
    use_sql_tables(run.settings);
    return run.settings.NCNN > 0;
  }

  std::string scramble(std::string_view text) const {
    return run::CRIPTOGRAFA_DADO(run, text, run.settings.V_SENHA_B_D);
  }
};

using TestRun = BasicTestRun<>;

}  // namespace velmo::testing
