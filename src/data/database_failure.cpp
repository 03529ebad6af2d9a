// How a run ends on a failure its routines could not get past; see database_failure.h.
#include "data/database_failure.h"

#include <new>

#include "console/messages.h"
#include "data/sqldriver/driver.h"

namespace velmo::data {

namespace {

using Category = sqldriver::Error::Category;

[[noreturn]] void stop_on_database_failure(Run& run, const sqldriver::Error& error) {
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

[[noreturn]] void stop_on_run_failure(Run& run, const std::string& what) {
  run.db.log_failure("stop", what);
  console::ALERTA(run.con, kRunFailed);
  console::stop_run(run.con, 1);
}

}  // namespace

void stopping_on_failure(Run& run, const std::function<void()>& work) {
  try {
    work();
  } catch (const sqldriver::Error& error) {
    stop_on_database_failure(run, error);
  } catch (const std::bad_alloc&) {
    stop_on_run_failure(run, "out of memory");
  } catch (const std::exception& error) {
    stop_on_run_failure(run, error.what());
  }
}

}  // namespace velmo::data
