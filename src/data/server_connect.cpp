// The run's database connection: the connection string of the configuration and the
// driver's type code, handed to the table driver.
#include "data/server_connect.h"

#include <algorithm>
#include <random>

#include "console/messages.h"
#include "data/sqldriver/driver.h"
#include "data/text.h"

namespace velmo::data {

// Builds the driver's connection string, asks for the connection and sorts the refusals. An
// unsupported server ends the run inside add_connection, so the waiting version, which calls it in
// a loop, never sees that case. A busy server is asked again after a pause until the limit has
// passed, and then the run ends; other refusals go back to the caller as the driver's negative
// number.
std::string connection_string(std::string_view host, std::string_view database,
                              std::string_view user, std::string_view password) {
  std::string text = "HST=";
  text += trim_blanks(host);
  text += ";DTB=";
  text += trim_blanks(database);
  text += ";UID=";
  text += trim_blanks(user);
  // A password of blanks only counts as none: host srv, database loja and user ana then give
  // "HST=srv;DTB=loja;UID=ana".
  const auto pwd = trim_blanks(password);
  if (!pwd.empty()) {
    text += ";PWD=";
    text += pwd;
  }
  return text;
}

int driver_type_code(std::string_view type) {
  // The type is compared as it comes, so "p", "P " and an empty text give MySQL.
  return type == "P" ? sqldriver::kPostgreSQL : sqldriver::kMySQL;
}

int add_connection(Run& run, std::string_view type, std::string_view host,
                   std::string_view database, std::string_view user, std::string_view password) {
  const int connection = run.db.add_connection(driver_type_code(type),
                                               connection_string(host, database, user, password));
  // The kind of refusal is looked at only after a negative result, and before any other call to
  // the driver.
  if (connection < 0 && run.db.last_refusal() == sqldriver::Refusal::Unsupported) {
    console::ALERTA(run.con, kServerUnsupported);
    console::stop_run(run.con, 1);
  }
  return connection;
}

int add_connection_waiting_while_busy(Run& run, std::string_view type, std::string_view host,
                                      std::string_view database, std::string_view user,
                                      std::string_view password) {
  console::Clock& clock = run.con.clock();
  const auto started = clock.now();
  // Seeded from the random device so that stations starting together draw different pauses.
  std::minstd_rand random(std::random_device{}());
  std::chrono::milliseconds pause = kFirstBusyPause;
  for (;;) {
    const int connection = add_connection(run, type, host, database, user, password);
    if (connection >= 0 || run.db.last_refusal() != sqldriver::Refusal::Busy) return connection;
    // Tested after a refused attempt and before the pause, so there is at least one attempt. The
    // total can pass the limit: a refusal at 59 s still sleeps up to 8 s and tries once more.
    if (clock.now() - started >= kBusyWaitLimit) {
      run.db.log_failure("add_connection", "the server stayed busy for " +
                                               std::to_string(kBusyWaitLimit.count()) + " s");
      console::ALERTA(run.con, kServerStillBusy);
      console::stop_run(run.con, 1);
    }
    console::G_MENS(run.con, kServerBusyNotice);
    // Both bounds are included: 250 to 500 ms the first time, 4000 to 8000 ms once the pause is at
    // its longest.
    std::uniform_int_distribution<std::int64_t> part(pause.count() / 2, pause.count());
    clock.sleep(std::chrono::milliseconds(part(random)));
    // The full pause is doubled, not the random part slept: 500, 1000, 2000, 4000, 8000 ms, then
    // 8000 again.
    pause = std::min(pause * 2, kLongestBusyPause);
  }
}

}  // namespace velmo::data
