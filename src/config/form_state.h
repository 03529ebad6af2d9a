// The values behind the configuration form and the rules that act on them while the operator
// moves through it: opening values per mode, connection defaults, the server skips (C001,
// C002), the database type check (C003) and the limits of the file format.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/velmo_ini.h"
#include "config/velmo_ini_writer.h"
#include "console/form.h"
#include "platform/text.h"
#include "run/settings.h"

namespace velmo::config {

// Codes of CRIAR_O_ARQ_VELMO_INI.
inline constexpr std::string_view kRepairMode = "01";  // velmo.ini exists but did not connect
inline constexpr std::string_view kCreateMode = "02";  // velmo.ini does not exist

// The database values of the last confirmed attempt in this run of the form.
struct DatabaseAttempt {
  std::string type, user, password, database, host;
};

struct FormState {
  Run& run;
  std::string mode;  // kRepairMode or kCreateMode
  VelmoIniValues values;
  std::optional<DatabaseAttempt> last_tried;
};

// The form's opening values for `code`; repair mode reads velmo.ini (items and block).
FormState open_form_state(Run& run, std::string_view code);

// Host, user, password and database name of `type` ("P" or "M") as the form offers them.
struct ConnectionDefaults {
  std::string host, user, password, database;
};
ConnectionDefaults connection_defaults(const Run& run, std::string_view type);

// Conditions of the server-address and update-console entries: on a server machine the
// network entries are passed over (the cursor moves on as if Enter, or Up, were pressed seven
// times) and the server folder becomes the local folder. Both always let the cursor in.
bool C001(FormState& state, console::EntryArrival& arrival);
bool C002(FormState& state, console::EntryArrival& arrival);
// Second half of the database type check: in create mode a type other than the last tried
// one loads that type's connection defaults. Always accepts.
bool C003(FormState& state, std::string_view mode);

// The notice for a value that velmo.ini cannot hold in `field`, or nothing when it fits.
std::optional<std::string> format_problem(VelmoIniField field, const std::string& value);

// Entries are padded with blanks to their width.
using platform::pad_to;

}  // namespace velmo::config
