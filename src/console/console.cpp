// The console of one run: key reads show the screen first, tones take their time on the clock.
#include "console/console.h"

#include <cmath>

namespace velmo::console {

std::optional<Key> Console::read_key(std::optional<Millis> limit) {
  present();
  if (limit && !attended_) return keys_.read(Millis(0));
  return keys_.read(limit);
}

std::optional<Key> Console::pause(Millis limit) {
  present();
  return keys_.read(limit);
}

void Console::tone(int hz, int ticks) {
  tones_.push_back(Tone{hz, ticks});
  present();
  // A tick is 1/18.2 second, the PC timer's rate.
  const Millis duration(static_cast<long long>(std::lround(ticks * 1000.0 / 18.2)));
  backend_.tone(hz, duration);
  if (attended_) clock_.sleep(duration);
}

}  // namespace velmo::console
