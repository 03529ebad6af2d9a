// SQL statements and round trips sent from the connection at start to the package step (and
// the run's record in the history, written at its start and completed at its end), on an up-to-date
// database (base tables, one earlier start done), on PostgreSQL and MariaDB; with the time a
// start takes. Run by hand against the throw-away servers:
//   eval "$(bash scripts/dbservers start /tmp/dbs-bench)"
//   VELMOATUALIZA_CONF=$PWD/deploy/velmoatualiza.conf build/bench_startup [runs]
//   bash scripts/dbservers stop /tmp/dbs-bench
// Each start runs in a fresh process state (new driver, new connection) in a product folder
// that holds the seven program files, as on the server.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "config/current_folder.h"
#include "config/form.h"
#include "config/velmo_ini.h"
#include "config/velmo_ini_writer.h"
#include "console/console.h"
#include "console/layout.h"
#include "console/messages.h"
#include "data/base_tables.h"
#include "data/server_connect.h"
#include "data/sqldriver/driver.h"
#include "run/deployment.h"
#include "run/scrambling.h"
#include "startup/data_settings.h"
#include "startup/run_environment.h"
#include "startup/run_record.h"
#include "versioning/program_files.h"
#include "versioning/version_control.h"

namespace fs = std::filesystem;
using namespace velmo;

namespace {

// One server to measure. The type code picks both the SQL client in admin_sql and the driver's
// connection, the letter goes into velmo.ini and ends the database name, and the port variable
// tells bench_engine whether that server is there at all.
struct Engine {
  std::string name;
  std::string letter;  // velmo.ini type
  int type_code;
  std::string port_variable;
};

// A variable set to an empty string counts as unset: both give the fallback.
std::string env(const char* name, const std::string& fallback = {}) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// Makes one shell word of any text: each single quote closes the quoting, adds an escaped quote
// and opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs SQL as the servers' administrator user through the engine's client.
bool admin_sql(const Engine& engine, const std::string& sql) {
  const std::string user = env("VELMO_TEST_DB_USER", "velmo");
  const std::string password = env("VELMO_TEST_DB_PASSWORD");
  std::string command;
  if (engine.type_code == sqldriver::kPostgreSQL) {
    // psql takes the port from PGPORT, which bench_engine has found non-empty. The session is on
    // the postgres database because the bench's own one does not exist yet at CREATE and cannot be
    // the open one at DROP.
    command = "PGPASSWORD=" + quoted(password) + " psql -q -h 127.0.0.1 -U " + quoted(user) +
              " -d postgres -c " + quoted(sql);
  } else {
    // The client accepts --no-defaults only as its first option, and -p only with the password
    // joined to it.
    command = "mariadb --no-defaults -h 127.0.0.1 -P " + env("MYSQL_TCP_PORT") + " -u " +
              quoted(user) + " -p" + quoted(password) + " -e " + quoted(sql);
  }
  // Only standard output is dropped; the client's error messages still reach the terminal.
  return std::system((command + " >/dev/null").c_str()) == 0;
}

// One launcher process as far as the package step: its console, keys, clock and driver.
struct Start {
  // Members are built in this order and each takes the ones above it: the keys take the clock, the
  // console all three, the run the console and the driver. Moving one up would hand over an object
  // not yet built.
  console::NullBackend backend;
  console::FakeClock clock;
  console::ScriptedKeys keys{clock};
  console::Console con{backend, keys, clock};
  sqldriver::Driver db{"sql1.log"};
  Run run;
  explicit Start(const DeploymentSettings& deploy) : run{con, deploy, db} {}
};

// The steps of a start share one Run, so each action finds the state the earlier ones left.
struct Step {
  std::string name;
  std::function<void(Run&)> action;
};

// Steps 1-11 of the start-up; steps 1-6 send nothing to the server.
std::vector<Step> start_up_steps() {
  // The position of an entry matters: bench_engine pairs names with counts by index and takes the
  // first two entries as everything up to the connection. A step added before the connection moves
  // that limit.
  return {
      {"start screen, keys, environment",
       [](Run& r) {
         r.settings = RunSettings{};
         r.con.W_SEQ_DE_MENSAGEM = 1;
         console::COMECAR_TELA_INICIAL_N_VERSAO(r.con);
         run::SENHAS_PARA_CRIPTOGRAFAR_N_VERSAO(r);
         startup::PREPARA_AMBIENTE(r);
         startup::PEGA_DADOS_DO_SISTEMA(r);
       }},
      {"velmo.ini and connection", [](Run& r) { config::POSSUI_OU_CRIA_VELMO_INI_N_VERSAO(r); }},
      {"configuration items",
       [](Run& r) {
         RunSettings& s = r.settings;
         config::LER_DADOS_VELMO_INI(r, s.WDIRETORIO, s.W_SERVIDOR_OU_ESTACAO, s.W_IP_SERVIDOR,
                                     s.WLETRAMAPEAMENTO, s.WCOMPARTILHAMENTO, s.WDIR_SERVIDOR,
                                     s.WMANTERMAPEAMENTO, s.WATUALIZACAOAUTOMATICAMANUAL,
                                     s.WATUAL_RORAZEVI);
       }},
      {"marker (PEGA_VERSAO_DA_BASE...)",
       [](Run& r) { startup::PEGA_VERSAO_DA_BASE_LINUX_OU_WINDOWS(r); }},
      {"kind of executable", [](Run& r) { startup::ATRIBUI_VARIAVEIS(r); }},
      {"upkeep progress message",
       [](Run& r) { console::MENSAGEM_NO_RODAPE(r.con, "Conferindo Estrutura de Tabelas"); }},
      {"m226 fields", [](Run& r) { versioning::ATUALIZAR_OS_CAMPOS_DO_ARQUIVO_M226_N_VERSAO(r); }},
      {"program-file stamps",
       [](Run& r) { versioning::VERIFICA_OS_CAMPOS_DATA_HORA_DOS_ARQUIVOS_N_VERSAO(r, 2); }},
      {"m701", [](Run& r) { versioning::ATUALIZAR_ARQUIVO_M701_N_VERSAO(r); }},
      {"m779", [](Run& r) { versioning::INCLUIR_ARQUIVO_M779_N_VERSAO(r); }},
      {"marker read back (QUAL_A_VERSAO...)",
       [](Run& r) { startup::QUAL_A_VERSAO_DADOS_LINUX_OU_WINDOWS_N_VERSAO(r); }},
      {"history: the run's row",
       [](Run& r) {
         startup::open_run_record(r);
         startup::record_run_started(r);
       }},
      {"history: the run's end", [](Run& r) { startup::record_run_ended(r, 0); }},
  };
}

// One start; returns the statements of each step (and in `trips` its round trips) and the
// whole time.
std::vector<std::uint64_t> one_start(const DeploymentSettings& deploy, double& millis,
                                     std::vector<std::uint64_t>* trips = nullptr) {
  // Built before the clock starts and destroyed after it is read, so setting up and closing the
  // driver are not in the time.
  Start start(deploy);
  std::vector<std::uint64_t> counts;
  // The caller passes the same vector for each run; without this the second run's numbers would
  // follow the first's and the table would show the first.
  if (trips) trips->clear();
  const auto began = std::chrono::steady_clock::now();
  for (const auto& step : start_up_steps()) {
    // The driver's counters are running totals, so a step's share is a difference: 40 before and
    // 43 after make 3 statements.
    const auto before = start.db.statement_count();
    const auto trips_before = start.db.round_trip_count();
    step.action(start.run);
    counts.push_back(start.db.statement_count() - before);
    if (trips) trips->push_back(start.db.round_trip_count() - trips_before);
  }
  millis =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  return counts;
}

bool bench_engine(const Engine& engine, const DeploymentSettings& deploy, int runs) {
  if (env(engine.port_variable.c_str()).empty()) {
    std::cout << engine.name << ": no server (" << engine.port_variable << " not set), skipped\n";
    // A missing server is no failure, so a machine with only one of the engines can still end with
    // status 0.
    return true;
  }
  // The process id and the engine's letter keep simultaneous benches and the two engines apart:
  // process 4711 gives vbench4711p on PostgreSQL. Lower-case letters and digits need no quoting in
  // SQL.
  const std::string database =
      "vbench" + std::to_string(::getpid()) + (engine.letter == "P" ? "p" : "m");
  if (!admin_sql(engine, "CREATE DATABASE " + database)) {
    std::cerr << engine.name << ": could not create the database\n";
    return false;
  }
  const fs::path folder = fs::temp_directory_path() / ("velmo-bench-" + database);
  fs::create_directories(folder);
  const fs::path previous = fs::current_path();
  // The program files below and sql1.log have relative names, so the change of folder must come
  // before them.
  fs::current_path(folder);
  bool ok = true;
  try {
    for (const char* name : {"vcolinux", "velmo005", "velmo005.exe", "VelmoWin.EXE", "rorazevi.exe",
                             "velmo001.exe", "velmo003.exe"}) {
      std::FILE* file = std::fopen(name, "w");
      if (file) std::fclose(file);
    }
    {
      // This scope ends the setup's driver before the first measured start, which makes its own
      // connection.
      Start setup(deploy);
      run::SENHAS_PARA_CRIPTOGRAFAR_N_VERSAO(setup.run);
      config::VelmoIniValues values;
      // Read from the current folder, in the product's notation: /tmp/velmo-bench-vbench4711p
      // begins \TMP\VELMO-BENCH-VBENCH4711P.
      values.local_folder = config::NOME_DO_DIRETORIO_ATUAL();
      values.role = "S";
      values.keep_mapping = "N";
      values.update_mode = "A";
      values.update_console = "S";
      values.type = engine.letter;
      values.user = env("VELMO_TEST_DB_USER", "velmo");
      values.password = env("VELMO_TEST_DB_PASSWORD");
      values.database = database;
      values.host = "127.0.0.1";
      if (!config::write_velmo_ini(setup.run, values)) throw std::runtime_error("velmo.ini");
      const std::string connection =
          "HST=127.0.0.1;DTB=" + database + ";UID=" + values.user + ";PWD=" + values.password;
      if (setup.db.add_connection(engine.type_code, connection) < 0)
        throw std::runtime_error("no connection, see sql1.log");
      // Base tables only, so the first start has the upkeep left to do.
      data::create_base_tables(setup.db);
    }

    double millis = 0;
    // Reported apart and kept out of the median: it leaves the tables up to date for the runs that
    // follow.
    const auto first = one_start(deploy, millis);
    std::uint64_t first_total = 0;
    for (auto c : first) first_total += c;
    std::cout << "\n"
              << engine.name << ": first start " << first_total << " statements, " << millis
              << " ms\n";

    // Counts and trips are replaced at each pass, so the table shows the last run, while the times
    // of all runs are kept. main passes at least 1 run, so none of the three is empty below.
    std::vector<std::uint64_t> counts, trips;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
      counts = one_start(deploy, millis, &trips);
      times.push_back(millis);
    }
    // After sorting, the best time is in front and the median at runs / 2: index 2 for 5 runs, and
    // for 4 runs also index 2, the slower of the middle two.
    std::sort(times.begin(), times.end());
    // Built again for the names only; no action runs here.
    const auto steps = start_up_steps();
    std::uint64_t total = 0, after_connection = 0, total_trips = 0;
    std::cout << engine.name << ": up-to-date start, statements (round trips) per step\n";
    for (std::size_t i = 0; i < steps.size(); ++i) {
      std::printf("  %-40s %4llu (%llu)\n", steps[i].name.c_str(),
                  static_cast<unsigned long long>(counts[i]),
                  static_cast<unsigned long long>(trips[i]));
      total += counts[i];
      total_trips += trips[i];
      if (i >= 2) after_connection += counts[i];
    }
    // The goal is only printed: a higher count does not change the result.
    std::printf("  %-40s %4llu (%llu)\n  %-40s %4llu (goal: at most 30)\n",
                "total, connection included", static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(total_trips), "after the connection",
                static_cast<unsigned long long>(after_connection));
    std::printf("  time of a start: median %.1f ms, best %.1f ms (%d runs)\n",
                times[times.size() / 2], times.front(), runs);
  } catch (const std::exception& error) {
    std::cerr << engine.name << ": " << error.what() << "\n";
    ok = false;
  }
  // Reached after an exception too. The folder must be left before it is removed, or the next
  // engine would start from a current folder that no longer exists.
  fs::current_path(previous);
  fs::remove_all(folder);
  // PostgreSQL refuses to drop a database with open sessions unless FORCE ends them; MariaDB has
  // no such clause. The outcome of the drop does not change the result.
  admin_sql(engine, engine.type_code == sqldriver::kPostgreSQL
                        ? "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)"
                        : "DROP DATABASE IF EXISTS " + database);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and, like a negative number, becomes 1 run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  DeploymentSettings deploy;
  try {
    deploy = run::load_deployment_settings(run::find_deployment_settings());
  } catch (const std::exception& error) {
    std::cerr << "bench_startup: " << error.what() << "\n";
    return 1;
  }
  const Engine engines[] = {{"PostgreSQL", "P", sqldriver::kPostgreSQL, "PGPORT"},
                            {"MariaDB", "M", sqldriver::kMySQL, "MYSQL_TCP_PORT"}};
  bool ok = true;
  // The call stands before the && so that the second engine is measured even when the first
  // failed.
  for (const auto& engine : engines) ok = bench_engine(engine, deploy, runs) && ok;
  return ok ? 0 : 1;
}
