// Maps SQLSTATE classes to the driver's error categories.
#include "data/sqldriver/postgres/error.h"

#include <string>

namespace velmo::sqldriver::postgres {

// Turns a libpq failure into an Error: make_error takes the SQLSTATE and text from the result, and
// category_of sorts the code. Whole codes that differ from their class must be tested before it:
// 57014 gives NoAnswer, while 57P01 falls through to class 57 and gives Connection. An empty code
// ends as Other.
Error::Category category_of(std::string_view sqlstate) {
  const std::string_view klass = sqlstate.substr(0, 2);
  // A statement the server cut at its time limit: as far as the run goes, no answer came.
  if (sqlstate == "57014") return Error::Category::NoAnswer;
  if (sqlstate == "25006") return Error::Category::ReadOnly;
  if (klass == "08" || klass == "28" || klass == "57" || klass == "53")
    return Error::Category::Connection;
  if (klass == "23") return Error::Category::Constraint;
  // Matched whole, so another code of class 55, such as 55006, ends as Other.
  if (sqlstate == "55P03" || sqlstate == "40P01" || sqlstate == "40001")
    return Error::Category::Lock;
  if (sqlstate == "42P01" || sqlstate == "42703" || sqlstate == "3D000" || sqlstate == "42883")
    return Error::Category::NotFound;
  return Error::Category::Other;
}

Error make_error(PGconn* conn, const PGresult* result, std::string_view statement) {
  std::string code;
  std::string message;
  if (result) {
    if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE)) code = state;
    message = PQresultErrorMessage(result);
  }
  // PQerrorMessage describes the connection's latest failure, so it stands in only when the result
  // brought no text.
  if (message.empty() && conn) message = PQerrorMessage(conn);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  const bool usable = conn && PQstatus(conn) == CONNECTION_OK;
  // Without a SQLSTATE, the connection's state decides; with one, a lost connection shows only in
  // `usable`.
  const Error::Category category =
      code.empty() ? (usable ? Error::Category::Other : Error::Category::Connection)
                   : category_of(code);
  return Error("PostgreSQL", code, category, std::string(statement), message, usable);
}

}  // namespace velmo::sqldriver::postgres
