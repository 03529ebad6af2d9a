// The virtual screen as golden text: rows with the box-drawing characters as plain ones, and
// a row's colours as one letter a cell, so that an expected screen reads like the screen.
#pragma once

#include <string>

#include "console/screen.h"

namespace velmo::testing {

// Box corners as '+', horizontal lines as '-', vertical ones as '|'; every other byte as it is.
inline std::string pretty(const std::string& row) {
  std::string out;
  for (unsigned char c : row) {
    out += c == 0xDA || c == 0xBF || c == 0xC0 || c == 0xD9 ? '+'
           : c == 0xC4                                      ? '-'
           : c == 0xB3                                      ? '|'
                                                            : static_cast<char>(c);
  }
  return out;
}

// 'b' bright white on blue, 'r' bright white on red, 'c' bright white on cyan, '?' any other.
inline std::string colour_letters(const console::Screen& screen, int row) {
  std::string out;
  for (int c = 0; c < console::Screen::kCols; ++c) {
    const console::Attr a = screen.at(row, c).attr;
    out += a == console::make_attr(15, 1)   ? 'b'
           : a == console::make_attr(15, 4) ? 'r'
           : a == console::make_attr(15, 3) ? 'c'
                                            : '?';
  }
  return out;
}

}  // namespace velmo::testing
