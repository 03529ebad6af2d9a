// Opening the run's one database connection through the table driver.
#pragma once

#include <string>
#include <string_view>

#include "run/settings.h"

namespace velmo::data {

// "HST=" host ";DTB=" database ";UID=" user, then ";PWD=" password only when the trimmed
// password is not empty; every value trimmed of blanks.
std::string connection_string(std::string_view host, std::string_view database,
                              std::string_view user, std::string_view password);

// 4 (PostgreSQL) for exactly "P", 3 (MySQL) for every other type.
int driver_type_code(std::string_view type);

// Asks the driver for a connection from the five database values; returns the driver's
// result (1 or more, or negative when refused).
int add_connection(Run& run, std::string_view type, std::string_view host,
                   std::string_view database, std::string_view user, std::string_view password);

}  // namespace velmo::data
