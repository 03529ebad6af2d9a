// The stops for a database server that fails the run; see database_failure.h.
#include "data/database_failure.h"

#include "console/messages.h"
#include "data/sqldriver/driver.h"

namespace velmo::data {

using Category = sqldriver::Error::Category;

bool ends_the_run(const sqldriver::Error& error) {
  return error.category() == Category::NoAnswer || error.category() == Category::ReadOnly ||
         !error.connection_usable();
}

void stop_on_database_failure(Run& run, const sqldriver::Error& error) {
  const char* text = kDatabaseFailed;
  if (error.category() == Category::NoAnswer)
    text = kServerSilent;
  else if (error.category() == Category::ReadOnly)
    text = kDatabaseReadOnly;
  else if (!error.connection_usable())
    text = kConnectionLost;
  // Usually in the log already, from the call that failed; this line says it ended the run.
  run.db.log_failure("stop",
                     std::string(error.engine()) + " " + error.code() + ": " + error.what());
  console::ALERTA(run.con, text);
  console::stop_run(run.con, 1);
}

void stop_on_run_failure(Run& run, const std::string& what) {
  run.db.log_failure("stop", what);
  console::ALERTA(run.con, kRunFailed);
  console::stop_run(run.con, 1);
}

}  // namespace velmo::data
