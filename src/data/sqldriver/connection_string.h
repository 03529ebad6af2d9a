// The connection string "HST=host;DTB=database;UID=user;PWD=password" taken apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "data/sqldriver/engine.h"

namespace velmo::sqldriver {

// Keys in any case; pairs joined by ";". The PWD pair comes last and its value is the whole
// rest of the string, so a password may hold ";" and "=". On a malformed string gives nothing
// and says why in `problem` (never quoting the password).
std::optional<ConnectParams> parse_connection_string(std::string_view text, std::string& problem);

}  // namespace velmo::sqldriver
