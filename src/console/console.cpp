// The console of one run: key reads show the screen first, tones take their time on the clock.
#include "console/console.h"

#include <cmath>

namespace velmo::console {

std::optional<Key> Console::read_key(std::optional<Millis> limit) {
  present();
  return keys_.read(limit);
}

void Console::tone(int hz, int ticks) {
  tones_.push_back(Tone{hz, ticks});
  present();
  backend_.bell();
  // A tick is 1/18.2 second, the PC timer's rate.
  auto ms = static_cast<long long>(std::lround(ticks * 1000.0 / 18.2));
  clock_.sleep(Millis(ms));
}

}  // namespace velmo::console
