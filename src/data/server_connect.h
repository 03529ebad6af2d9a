// Opening the run's one database connection through the table driver.
#pragma once

#include <chrono>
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

inline constexpr const char* kServerUnsupported =
    "Este servidor de banco de dados nao e suportado (versao antiga);olhe o sql1.log";

// Asks the driver for a connection from the five database values; returns the driver's
// result (1 or more, or negative when refused). A server that this program does not serve
// (too old) is no configuration to correct: an alert and the orderly stop (status 1), the
// server and its version in sql1.log.
int add_connection(Run& run, std::string_view type, std::string_view host,
                   std::string_view database, std::string_view user, std::string_view password);

// How long a busy or starting server is waited for, and the pauses between attempts: they grow
// from the first to the longest, each a random part of it (from half to all), so that stations
// refused together do not all come back together.
inline constexpr std::chrono::seconds kBusyWaitLimit{60};
inline constexpr std::chrono::milliseconds kFirstBusyPause{500};
inline constexpr std::chrono::milliseconds kLongestBusyPause{8000};
inline constexpr const char* kServerBusyNotice = "Servidor ocupado, tentando novamente...";
inline constexpr const char* kServerStillBusy =
    "O servidor de banco de dados esta ocupado, tente mais tarde;olhe o sql1.log";

// As add_connection, but a server that refuses for being busy (too many connections, starting
// up or shutting down) is tried again, with the notice on the footer and growing pauses on the
// run's clock, for up to kBusyWaitLimit. Still busy then: an alert and the orderly stop
// (status 1). Any other refusal is returned at once, as add_connection returns it.
int add_connection_waiting_while_busy(Run& run, std::string_view type, std::string_view host,
                                      std::string_view database, std::string_view user,
                                      std::string_view password);

}  // namespace velmo::data
