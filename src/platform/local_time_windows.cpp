// Local time on Windows; see local_time.h.
#include <time.h>

#include "platform/local_time.h"

namespace velmo::platform {

std::optional<std::tm> local_time(std::time_t when) {
  _tzset();  // TZ, when set, is read again, as on other systems
  std::tm local{};
  if (localtime_s(&local, &when) != 0) return std::nullopt;
  return local;
}

}  // namespace velmo::platform
