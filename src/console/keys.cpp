// What typed characters stand for, the real clock and the scripted key queue that tests drive
// the console with.
#include "console/keys.h"

#include <stdexcept>
#include <thread>

namespace velmo::console {

std::optional<Key> control_or_ascii_key(wchar_t wc) {
  // Terminals differ in what they send for Enter and Backspace, so both codes of each are
  // accepted. These cases must come before the range tests below, which would take them for other
  // keys.
  switch (wc) {
    case L'\r':
    case L'\n':
      return Key::of(Key::Kind::Enter);
    case 0x1B:
      return Key::of(Key::Kind::Esc);
    case L'\t':
      return Key::of(Key::Kind::Tab);
    case 0x08:
    case 0x7F:
      return Key::of(Key::Kind::Backspace);
    default:
      break;
  }
  if (wc < 0x20) return Key::of(Key::Kind::Other);
  if (wc < 0x80) return Key::character(static_cast<std::uint8_t>(wc));
  return std::nullopt;
}

std::chrono::steady_clock::time_point SystemClock::now() {
  return std::chrono::steady_clock::now();
}

void SystemClock::sleep(Millis duration) {
  if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

void ScriptedKeys::type(std::string_view text) {
  // Every byte becomes a Char key, so a newline in the text is not Enter; push that key instead.
  for (char c : text) push(Key::character(static_cast<std::uint8_t>(c)));
}

std::optional<Key> ScriptedKeys::read(std::optional<Millis> limit) {
  if (!keys_.empty()) {
    Key key = keys_.front();
    keys_.pop_front();
    return key;
  }
  if (!limit)
    throw std::logic_error("a key was awaited without limit but the script has none left");
  // The whole limit passes on the clock, so code that measures its waits sees the time run out,
  // without real delay on a fake clock.
  clock_.sleep(*limit);
  return std::nullopt;
}

}  // namespace velmo::console
