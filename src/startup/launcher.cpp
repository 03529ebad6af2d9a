// The process around MAIN: deployment settings first (nothing is shown or written when they
// are wrong), then the terminal, the table driver and the run. Every end of the run comes
// back here as a status; the terminal is given back before anything is printed.
#include "startup/launcher.h"

#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>

#include "console/messages.h"
#include "console/terminal.h"
#include "data/database_failure.h"
#include "data/sqldriver/driver.h"
#include "platform/names.h"
#include "platform/stop_signals.h"
#include "run/deployment.h"
#include "startup/main_sequence.h"
#include "startup/run_record.h"
#include "startup/status_view.h"
#include "startup/version.h"

namespace velmo::startup {
namespace {

// The database waits as documented, unless a test that freezes a server shortens them all by
// a whole divisor, so as not to wait minutes for it.
sqldriver::Limits server_limits(const TestHooks& hooks) {
  const sqldriver::Limits limits;
  return hooks.limits_divisor > 1 ? limits.divided(hooks.limits_divisor) : limits;
}

}  // namespace

int run_launcher(int argc, char** argv, const TestHooks& hooks) {
  if (asks_for_version(argc, argv)) {
    std::cout << version_report("velmoatualiza") << std::flush;
    return 0;
  }
  if (asks_for_status(argc, argv)) return show_status(argc, argv);
  DeploymentSettings deploy;
  try {
    deploy = run::load_deployment_settings(run::find_deployment_settings());
  } catch (const run::DeploymentError& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }

  // Terminate, hang-up, interrupt and quit end the run at once, the terminal given back, except
  // while a package is applied: then the run ends in order (see GERAR_VELMOATUALIZA).
  platform::catch_stop_signals();

  std::optional<std::string> argument;
  if (const auto arguments = platform::console_arguments(argc, argv); !arguments.empty()) {
    argument = arguments.front();
  }

  int status = 0;
  std::string failure;
  try {
    console::SystemClock clock;
    console::Terminal terminal = console::open_terminal(clock);
    console::Console con(*terminal.backend, *terminal.keys, clock, terminal.attended);
    sqldriver::Driver db("sql1.log");
    db.set_limits(server_limits(hooks));
    db.set_tls(deploy.database_tls);
    Run run{con, deploy, db};
    run.pause_for_test = hooks.pause;
    open_run_record(run, hooks.machine_name);
    // A failure no routine could handle is told in an alert, in the system's words, while the
    // screen is still there; its English details go to sql1.log only.
    try {
      data::stopping_on_failure(run, [&] { MAIN(run, std::move(argument)); });
    } catch (const console::ProgramEnd& end) {
      status = end.status;
    }
    record_run_ended(run, status);
  } catch (const console::ProgramEnd& end) {
    status = end.status;
  } catch (const std::exception& error) {
    failure = error.what();
    status = 1;
  } catch (...) {
    failure = "unknown failure";
    status = 1;
  }
  // The driver, the console and the terminal are closed by now, so this line reaches the
  // operator's terminal as plain text.
  if (!failure.empty()) std::cerr << "velmoatualiza: the run stopped: " << failure << '\n';
  return status;
}

}  // namespace velmo::startup
