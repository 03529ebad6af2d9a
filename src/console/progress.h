// The share of a long piece of work done, shown as a percentage right after the message on
// the footer row. Only a terminal shows it: the plain back end prints footer texts, and this
// never writes one, so a log keeps the message once.
#pragma once

#include <chrono>
#include <cstdint>

#include "console/console.h"

namespace velmo::console {

class FooterProgress {
 public:
  // How often the percentage may be drawn: often enough to be seen moving, seldom enough that
  // drawing costs the work nothing.
  static constexpr Millis kInterval{200};

  // Placed one blank after the text now on the footer row.
  explicit FooterProgress(Console& con);

  // `done` of `total` bytes; shown when the percentage changed and kInterval has passed since
  // the last drawing (at once for the first one, and for 100%).
  void update(std::uint64_t done, std::uint64_t total);
  // The percentage as last drawn; -1 before the first.
  int shown() const { return shown_; }

 private:
  Console& con_;
  int col_ = 0;
  int shown_ = -1;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace velmo::console
