// The footer percentage of long work; see progress.h.
#include "console/progress.h"

#include <algorithm>
#include <string>

namespace velmo::console {

FooterProgress::FooterProgress(Console& con) : con_(con) {
  const std::string footer = con.screen.row_text(Screen::kRows - 1);
  const auto last = footer.find_last_not_of(' ');
  col_ = last == std::string::npos ? 0 : static_cast<int>(last) + 2;
}

void FooterProgress::update(std::uint64_t done, std::uint64_t total) {
  const int percent =
      total == 0 ? 100 : static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total);
  if (percent == shown_) return;
  const auto now = con_.clock().now();
  if (shown_ >= 0 && percent < 100 && now - last_ < kInterval) return;
  last_ = now;
  shown_ = percent;
  // Right-aligned in four columns, so that a shorter number leaves nothing of a longer one.
  std::string text = std::to_string(percent) + "%";
  text.insert(0, 4 - text.size(), ' ');
  const Attr status = parse_colour(con_.vcor_status).standard;
  if (col_ + 4 <= Screen::kCols) con_.screen.write(Screen::kRows - 1, col_, text, status);
  con_.present();
}

}  // namespace velmo::console
