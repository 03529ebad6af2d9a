// The 25x80 screen of cells that every routine draws on. It lives in memory; a back end
// (terminal.h) mirrors it to a real terminal or to a log. Writes outside the grid are clipped.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::console {

// A colour attribute: low nibble the foreground (8 = bright), high nibble the background.
using Attr = std::uint8_t;

constexpr Attr make_attr(int fg, int bg) {
  return static_cast<Attr>((bg & 0x0F) << 4 | (fg & 0x0F));
}

// A colour string such as "w+/b,w+/3": standard and enhanced pair. Letters N B G BG R RB GR W,
// numbers 0-15, "+" for bright; a missing pair keeps white on black.
struct Colour {
  Attr standard = make_attr(7, 0);
  Attr enhanced = make_attr(0, 7);
};
Colour parse_colour(std::string_view colours);

struct Cell {
  std::uint8_t ch = ' ';
  Attr attr = make_attr(7, 0);
  bool operator==(const Cell&) const = default;
};

enum class CursorShape { Hidden, Normal };

// A saved rectangle of cells, for putting back what a box or a form covered.
struct Region {
  int top = 0, left = 0, bottom = -1, right = -1;
  std::vector<Cell> cells;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  // The current colour string; writes without an explicit attribute use its standard pair.
  void set_colour(std::string colours);
  const std::string& colour() const { return colour_; }
  Attr standard() const { return parsed_.standard; }
  Attr enhanced() const { return parsed_.enhanced; }

  void write(int row, int col, std::string_view text);
  void write(int row, int col, std::string_view text, Attr attr);
  // Fills the rectangle (inclusive corners) with `ch` in `attr`.
  void fill(int top, int left, int bottom, int right, Attr attr, std::uint8_t ch = ' ');
  // Blanks the rectangle in the current standard colour.
  void clear(int top, int left, int bottom, int right);
  // Frame of 8 bytes: top-left, top, top-right, right, bottom-right, bottom, bottom-left, left.
  void frame(int top, int left, int bottom, int right, std::string_view chars, Attr attr);

  Region save(int top, int left, int bottom, int right) const;
  Region save_all() const { return save(0, 0, kRows - 1, kCols - 1); }
  void restore(const Region& region);

  void set_cursor(int row, int col);
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  void set_cursor_shape(CursorShape shape) { cursor_shape_ = shape; }
  CursorShape cursor_shape() const { return cursor_shape_; }

  const Cell& at(int row, int col) const { return cells_[row * kCols + col]; }
  // The characters of a row, for tests and the plain back end.
  std::string row_text(int row) const;

 private:
  std::array<Cell, kRows * kCols> cells_{};
  std::string colour_ = "W/N";
  Colour parsed_{};
  int cursor_row_ = 0, cursor_col_ = 0;
  CursorShape cursor_shape_ = CursorShape::Normal;
};

}  // namespace velmo::console
