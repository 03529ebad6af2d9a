// Local time on Linux; see local_time.h.
#include <time.h>

#include "platform/local_time.h"

namespace velmo::platform {

std::optional<std::tm> local_time(std::time_t when) {
  tzset();  // localtime_r alone may keep a time zone read before TZ changed
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return std::nullopt;
  return local;
}

}  // namespace velmo::platform
