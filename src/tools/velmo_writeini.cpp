// velmo-writeini: writes velmo.ini in the current folder with the launcher's own composer and
// keys, as the configuration form would save it, for the demo and scripted installations.
// Usage: velmo-writeini TYPE HOST DATABASE USER [ROLE], the password on standard input (one
// line), so that it never shows in a process list. The deployment settings are found as the
// launcher finds them (VELMOATUALIZA_CONF, else beside the executable).
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "config/current_folder.h"
#include "config/velmo_ini_writer.h"
#include "console/console.h"
#include "data/sqldriver/driver.h"
#include "run/deployment.h"
#include "run/scrambling.h"
#include "startup/version.h"

namespace {

constexpr std::string_view kUsage =
    "usage: velmo-writeini TYPE HOST DATABASE USER [ROLE] < password\n"
    "       velmo-writeini --version\n"
    "  TYPE  P (PostgreSQL) or M (MySQL)\n"
    "  ROLE  S (server, the default) or E (station)\n"
    "  the database password is read from standard input, one line\n";

}  // namespace

int main(int argc, char** argv) {
  if (velmo::startup::asks_for_version(argc, argv)) {
    std::cout << velmo::startup::version_report("velmo-writeini") << std::flush;
    return 0;
  }
  if (argc < 5 || argc > 6) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string type = argv[1];
  const std::string role = argc == 6 ? argv[5] : "S";
  if ((type != "P" && type != "M") || (role != "S" && role != "E")) {
    std::cerr << kUsage;
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();

  try {
    const velmo::DeploymentSettings deploy =
        velmo::run::load_deployment_settings(velmo::run::find_deployment_settings());
    // The composer works on a run: its keys, and a console and driver that stay unused.
    velmo::console::NullBackend backend;
    velmo::console::FakeClock clock;
    velmo::console::ScriptedKeys keys(clock);
    velmo::console::Console con(backend, keys, clock);
    velmo::sqldriver::Driver driver("/dev/null");
    velmo::Run run{con, deploy, driver};
    velmo::run::SENHAS_PARA_CRIPTOGRAFAR_N_VERSAO(run);

    velmo::config::VelmoIniValues values;
    values.local_folder = velmo::config::NOME_DO_DIRETORIO_ATUAL();
    values.role = role;
    values.keep_mapping = "N";
    values.update_mode = "A";
    values.update_console = "S";
    values.type = type;
    values.host = argv[2];
    values.database = argv[3];
    values.user = argv[4];
    values.password = password;
    if (!velmo::config::write_velmo_ini(run, values)) {
      std::cerr << "velmo-writeini: velmo.ini could not be written in this folder\n";
      return 1;
    }
    std::cout << "velmo-writeini: wrote velmo.ini for " << values.database << " on " << values.host
              << '\n';
    return 0;
  } catch (const std::exception& error) {
    // Deployment settings or a value the file cannot hold; the message says which.
    std::cerr << "velmo-writeini: " << error.what() << '\n';
    return 1;
  }
}
