// The run's database connection: the connection string of the configuration and the
// driver's type code, handed to the table driver.
#include "data/connection.h"

#include "data/sqldriver/driver.h"
#include "data/text.h"

namespace velmo::data {

// Host " db1 ", database "loja", user "ana" and a blank password give "HST=db1;DTB=loja;UID=ana",
// with no PWD part at all.
std::string connection_string(std::string_view host, std::string_view database,
                              std::string_view user, std::string_view password) {
  std::string text = "HST=";
  text += trim_blanks(host);
  text += ";DTB=";
  text += trim_blanks(database);
  text += ";UID=";
  text += trim_blanks(user);
  const auto pwd = trim_blanks(password);
  if (!pwd.empty()) {
    text += ";PWD=";
    text += pwd;
  }
  return text;
}

int driver_type_code(std::string_view type) {
  // The comparison is exact, so "p" or "P " selects MySQL as well.
  return type == "P" ? sqldriver::kPostgreSQL : sqldriver::kMySQL;
}

int add_connection(Run& run, std::string_view type, std::string_view host,
                   std::string_view database, std::string_view user, std::string_view password) {
  return run.db.add_connection(driver_type_code(type),
                               connection_string(host, database, user, password));
}

}  // namespace velmo::data
