// The in-memory 25x80 screen: colour strings, clipped writes, rectangles, frames and the
// saved regions that boxes and forms put back when they close.
#include "console/screen.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

namespace velmo::console {

namespace {

// One side of a pair ("w+", "BG", "3", "15"); nullopt when nothing usable is written.
std::optional<int> parse_colour_name(std::string_view text) {
  // Blanks are dropped and "+" is noted wherever it stands, so "+w" and "W +" both read as bright
  // W.
  std::string letters;
  int bright = 0;
  for (char c : text) {
    if (c == '+') {
      bright = 8;
    } else if (c != ' ') {
      letters += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  // A lone "+" means bright white, 7 | 8 = 15.
  if (letters.empty()) return bright ? std::optional<int>(7 | bright) : std::nullopt;
  if (std::all_of(letters.begin(), letters.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Keeping two digits at most stops std::stoi from overflowing on a long number. "200" is cut
    // to 20 and then capped at 15; "3+" gives 3 | 8 = 11.
    int n = std::stoi(letters.size() > 2 ? letters.substr(0, 2) : letters);
    return std::min(n, 15) | bright;
  }
  // The PC palette order: black, blue, green, cyan, red, magenta, brown, white.
  static constexpr std::pair<std::string_view, int> kNames[] = {
      {"N", 0},  {"B", 1},  {"G", 2},  {"BG", 3}, {"GB", 3}, {"R", 4},
      {"RB", 5}, {"BR", 5}, {"GR", 6}, {"RG", 6}, {"W", 7}};
  for (auto [name, value] : kNames) {
    if (letters == name) return value | bright;
  }
  return std::nullopt;
}

// A side that is missing or unknown is taken from `fallback`; nullopt comes back only when both
// sides are. With fallback 0x07, "/3" keeps foreground 7 and gives 0x37.
std::optional<Attr> parse_pair(std::string_view pair, Attr fallback) {
  auto slash = pair.find('/');
  std::string_view fg_text = pair.substr(0, slash);
  std::string_view bg_text =
      slash == std::string_view::npos ? std::string_view{} : pair.substr(slash + 1);
  auto fg = parse_colour_name(fg_text);
  auto bg = parse_colour_name(bg_text);
  if (!fg && !bg) return std::nullopt;
  return make_attr(fg.value_or(fallback & 0x0F), bg.value_or(fallback >> 4));
}

}  // namespace

// Each pair falls back on its own default, and whatever follows a second comma is ignored.
// "w+/b,w+/3" gives standard 0x1F and enhanced 0x3F.
Colour parse_colour(std::string_view colours) {
  Colour colour;
  auto comma = colours.find(',');
  std::string_view first = colours.substr(0, comma);
  if (auto attr = parse_pair(first, colour.standard)) colour.standard = *attr;
  if (comma != std::string_view::npos) {
    std::string_view rest = colours.substr(comma + 1);
    std::string_view second = rest.substr(0, rest.find(','));
    if (auto attr = parse_pair(second, colour.enhanced)) colour.enhanced = *attr;
  }
  return colour;
}

// Parsing comes first because the move empties `colours`. The original text is kept so that a
// caller can read colour() and later pass it back to restore the colour.
void Screen::set_colour(std::string colours) {
  parsed_ = parse_colour(colours);
  colour_ = std::move(colours);
}

void Screen::write(int row, int col, std::string_view text) { write(row, col, text, standard()); }

void Screen::write(int row, int col, std::string_view text, Attr attr) {
  if (row < 0 || row >= kRows) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Characters left of the grid are skipped one by one, so text at column -3 loses its first
    // three and the fourth lands in column 0. Past the right edge nothing more can show, so the
    // loop ends; text never wraps to the next row.
    long c = static_cast<long>(col) + static_cast<long>(i);
    if (c < 0) continue;
    if (c >= kCols) break;
    cells_[row * kCols + c] = Cell{static_cast<std::uint8_t>(text[i]), attr};
  }
}

// Corners are pulled into the grid first. A rectangle that is inverted or wholly outside then has
// an empty loop and draws nothing.
void Screen::fill(int top, int left, int bottom, int right, Attr attr, std::uint8_t ch) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, kRows - 1);
  right = std::min(right, kCols - 1);
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) cells_[r * kCols + c] = Cell{ch, attr};
  }
}

void Screen::clear(int top, int left, int bottom, int right) {
  fill(top, left, bottom, right, standard());
}

// Edges go through write, so parts outside the grid vanish instead of moving to the border as
// fill's corners do. The corners come last and overlap when the frame is one row or column: in a
// single row the bottom corners replace the top ones.
void Screen::frame(int top, int left, int bottom, int right, std::string_view chars, Attr attr) {
  if (chars.size() < 8 || bottom < top || right < left) return;
  auto put = [&](int r, int c, char ch) { write(r, c, std::string_view(&ch, 1), attr); };
  for (int c = left + 1; c < right; ++c) {
    put(top, c, chars[1]);
    put(bottom, c, chars[5]);
  }
  for (int r = top + 1; r < bottom; ++r) {
    put(r, left, chars[7]);
    put(r, right, chars[3]);
  }
  put(top, left, chars[0]);
  put(top, right, chars[2]);
  put(bottom, right, chars[4]);
  put(bottom, left, chars[6]);
}

// The clipped corners are stored in the region, so they match the number of cells kept and restore
// can use them directly. A rectangle outside the grid yields no cells.
Region Screen::save(int top, int left, int bottom, int right) const {
  Region region{std::max(top, 0),
                std::max(left, 0),
                std::min(bottom, kRows - 1),
                std::min(right, kCols - 1),
                {}};
  for (int r = region.top; r <= region.bottom; ++r) {
    for (int c = region.left; c <= region.right; ++c) region.cells.push_back(at(r, c));
  }
  return region;
}

// Cells are read back row by row, the order save stored them in. Coordinates are not clipped here,
// so they must already lie in the grid, as save leaves them. Colour and cursor are not part of a
// region; callers that changed them put them back themselves.
void Screen::restore(const Region& region) {
  std::size_t i = 0;
  for (int r = region.top; r <= region.bottom; ++r) {
    for (int c = region.left; c <= region.right && i < region.cells.size(); ++c) {
      cells_[r * kCols + c] = region.cells[i++];
    }
  }
}

// A position outside moves to the nearest cell, so (30, -2) becomes (24, 0).
void Screen::set_cursor(int row, int col) {
  cursor_row_ = std::clamp(row, 0, kRows - 1);
  cursor_col_ = std::clamp(col, 0, kCols - 1);
}

// A valid row gives exactly 80 bytes, trailing blanks included, so a string index is also a
// column; FooterProgress relies on this to find the end of the footer text. An invalid row gives
// an empty string.
std::string Screen::row_text(int row) const {
  std::string text;
  if (row < 0 || row >= kRows) return text;
  for (int c = 0; c < kCols; ++c) text += static_cast<char>(at(row, c).ch);
  return text;
}

}  // namespace velmo::console
