// Calendar time in the local time zone, as the environment gives it at the moment of the call.
#pragma once

#include <ctime>
#include <optional>

namespace velmo::platform {

// `when` in the local time zone, as the environment (TZ) says it now; none when the system
// cannot convert it.
std::optional<std::tm> local_time(std::time_t when);

}  // namespace velmo::platform
