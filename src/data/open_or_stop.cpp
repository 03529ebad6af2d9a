// Opening one table for routines that cannot go on without it.
#include "data/open_or_stop.h"

#include "console/messages.h"

namespace velmo::data {

using sqldriver::TableOpenFailure;

// Opens a table and turns the driver's failure into a result, a wait or the end of the run.
// open_or_stop relies on open_unless_missing, which repeats try_open until the alias is open, the
// table turns out to be missing, or a failure that waiting does not cure goes to
// stop_on_open_failure. A recoverable driver error becomes Other on the way and so ends the run
// there; other exceptions pass through to the caller.
TableOpenFailure try_open(Run& run, const std::string& table, std::string_view alias,
                          sqldriver::OpenMode mode, int conn, sqldriver::OpenReads reads) {
  try {
    return run.db.open(table, alias, mode, conn, reads).failure;
  } catch (const sqldriver::RecoverableError&) {
    // The driver has written the server's reason to its log.
    return TableOpenFailure::Other;
  }
}

void open_or_stop(Run& run, const std::string& table, std::string_view alias,
                  sqldriver::OpenMode mode, int conn, sqldriver::OpenReads reads) {
  const TableOpenFailure failure = open_unless_missing(run, table, alias, mode, conn, reads);
  // The loop returns only None or Missing, so what is left to stop for here is a missing table.
  if (failure != TableOpenFailure::None) stop_on_open_failure(run, table, alias, failure);
}

// There is no limit on the attempts. The notice in the two waiting cases is also what spaces them;
// without it the loop would ask the server again at once.
TableOpenFailure open_unless_missing(Run& run, const std::string& table, std::string_view alias,
                                     sqldriver::OpenMode mode, int conn,
                                     sqldriver::OpenReads reads) {
  for (;;) {
    const TableOpenFailure failure = try_open(run, table, alias, mode, conn, reads);
    if (failure == TableOpenFailure::None || failure == TableOpenFailure::Missing) return failure;
    if (failure == TableOpenFailure::HeldExclusively) {
      // Another station changes the table's structure or numbers; that takes a moment.
      console::retry_notice(run.con, "O arquivo " + table +
                                         " esta em uso exclusivo por outro usuario, aguarde. " +
                                         std::string(alias));
    } else if (failure == TableOpenFailure::InUse) {
      console::retry_notice(
          run.con,
          "O arquivo " + table + " esta aberto por outro usuario, aguarde. " + std::string(alias));
    } else {
      // Does not return, so a failure of this kind is never tried again.
      stop_on_open_failure(run, table, alias, failure);
    }
  }
}

void stop_on_open_failure(Run& run, const std::string& table, std::string_view alias,
                          TableOpenFailure failure) {
  // Only the other failures send the operator to the log, where the driver wrote the server's
  // reason.
  if (failure == TableOpenFailure::Missing) {
    console::ALERTA(run.con, "Nao encontrou o arquivo " + table + " (" + std::string(alias) + ")");
  } else {
    console::ALERTA(run.con, "Nao conseguiu abrir o arquivo " + table + " (" + std::string(alias) +
                                 ");olhe o sql1.log");
  }
  // The function is declared noreturn, so stop_run must not come back: returning from here would
  // be undefined behaviour.
  console::stop_run(run.con, 1);
}

}  // namespace velmo::data
