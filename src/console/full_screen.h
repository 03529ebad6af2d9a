// The full-screen back end of this system (curses on Linux, the console on Windows), which
// open_terminal tries first, and the keys read from it. Used inside this folder only.
#pragma once

#include <memory>
#include <optional>

#include "console/key_wait.h"
#include "console/terminal.h"

namespace velmo::console {

// Puts this system's full-screen back end and its keys into `terminal`; false, leaving it as it
// was, when the terminal cannot be driven.
bool open_full_screen(Terminal& terminal, Clock& clock);

// The keys of a full-screen back end: its single reads (read_input, counting the reads that
// failed in a row in failed_reads) through wait_for_key.
template <typename FullScreen>
class FullScreenKeys final : public KeySource {
 public:
  FullScreenKeys(FullScreen& backend, Clock& clock) : backend_(backend), clock_(clock) {}
  std::optional<Key> read(std::optional<Millis> limit) override {
    return wait_for_key(clock_, limit, backend_.failed_reads(),
                        [this](std::optional<Millis> wait) { return backend_.read_input(wait); });
  }

 private:
  FullScreen& backend_;
  Clock& clock_;
};

// open_full_screen for the back end `FullScreen`.
template <typename FullScreen>
bool open_full_screen_of(Terminal& terminal, Clock& clock) {
  auto backend = FullScreen::open();
  if (!backend) return false;
  terminal.keys = std::make_unique<FullScreenKeys<FullScreen>>(*backend, clock);
  terminal.backend = std::move(backend);
  return true;
}

}  // namespace velmo::console
