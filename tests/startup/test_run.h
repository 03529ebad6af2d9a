// A fresh run for tests: virtual screen, scripted keys, fake clock, the example deployment
// settings, and the key settings made as start-up makes them.
#pragma once

#include "console/console.h"
#include "data/sqldriver/driver.h"
#include "run/deployment.h"
#include "run/scrambling.h"
#include "run/settings.h"
#include "support/example_deployment.h"

namespace velmo::testing {

struct TestRun {
  console::FakeClock clock;
  console::ScriptedKeys keys{clock};
  console::NullBackend backend;
  console::Console con{backend, keys, clock};
  DeploymentSettings deploy = example_deployment();
  sqldriver::Driver db{"sql1.log"};
  Run run{con, deploy, db};

  TestRun() { run::SENHAS_PARA_CRIPTOGRAFAR_N_VERSAO(run); }

  std::string scramble(std::string_view text) const {
    return run::CRIPTOGRAFA_DADO(run, text, run.settings.V_SENHA_B_D);
  }
};

}  // namespace velmo::testing
