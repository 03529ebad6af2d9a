// See key_wait.h.
#include "console/key_wait.h"

#include <chrono>

#include "platform/stop_signals.h"

namespace velmo::console {

namespace {

constexpr int kFailedReadsBeforeGivingUp = 100;

}  // namespace

std::optional<Key> wait_for_key(Clock& clock, std::optional<Millis> limit, const int& failed_reads,
                                const WaitOnce& wait_once) {
  const auto deadline = clock.now() + limit.value_or(Millis(0));
  while (true) {
    if (platform::stop_signal() != 0) return Key::of(Key::Kind::Esc);
    std::optional<Millis> wait;
    if (limit) {
      const auto left = std::chrono::duration_cast<Millis>(deadline - clock.now());
      wait = left > Millis(0) ? left : Millis(0);
    }
    const std::optional<Key> key = wait_once(wait);
    if (platform::stop_signal() != 0) return Key::of(Key::Kind::Esc);
    if (key) return key;
    if (limit && clock.now() >= deadline) return std::nullopt;
    if (failed_reads > kFailedReadsBeforeGivingUp) return Key::of(Key::Kind::Esc);
  }
}

}  // namespace velmo::console
