// The launcher with the end-to-end tests' hooks, built for the tests alone: the launcher that
// users run has none. Set through the environment of this program only:
//   VELMOATUALIZA_TEST_PAUSE="<point>:<FIFO>"  at that point the run opens the FIFO and reads it
//       to its end, so it waits until the test has opened it and closed it again;
//   VELMOATUALIZA_TEST_LIMITS_DIVISOR=<2..100>  every database wait divided by that;
//   VELMOATUALIZA_TEST_MACHINE=<name>  the machine's name in the run's record.
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "startup/launcher.h"

namespace {

void hold_at(const std::string& setting, std::string_view point) {
  const std::string_view value(setting);
  if (!value.starts_with(point) || value.substr(point.size(), 1) != ":") return;
  std::ifstream fifo(std::string(value.substr(point.size() + 1)), std::ios::binary);
  char ignored = 0;
  while (fifo.get(ignored)) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  velmo::startup::TestHooks hooks;
  if (const char* pause = std::getenv("VELMOATUALIZA_TEST_PAUSE")) {
    hooks.pause = [setting = std::string(pause)](std::string_view point) {
      hold_at(setting, point);
    };
  }
  if (const char* divisor = std::getenv("VELMOATUALIZA_TEST_LIMITS_DIVISOR")) {
    const long value = std::strtol(divisor, nullptr, 10);
    if (value > 1 && value <= 100) hooks.limits_divisor = static_cast<int>(value);
  }
  if (const char* machine = std::getenv("VELMOATUALIZA_TEST_MACHINE")) hooks.machine_name = machine;
  return velmo::startup::run_launcher(argc, argv, hooks);
}
