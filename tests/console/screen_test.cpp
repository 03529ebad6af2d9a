// The virtual screen: colour strings, clipping, rectangles, frames, saving and restoring.
#include "console/screen.h"

#include <gtest/gtest.h>

namespace velmo::console {
namespace {

// Each case gives a colour string and the two attributes it must yield. Letters work in either
// case and numbers stand for the same colours; a plus adds 8 to the foreground, so W is 7 and W+
// is 15, and rb+ is 5 + 8 = 13.
TEST(ColourParsing, ReadsLettersNumbersBrightnessAndPairs) {
  struct Case {
    const char* colours;
    Attr standard;
    Attr enhanced;
  };
  const Colour defaults;
  // A half that is missing or cannot be read keeps its default: "W/N" sets the standard colour
  // alone, and "x/y" sets neither.
  const Case cases[] = {
      {"w+/b,w+/3", make_attr(15, 1), make_attr(15, 3)},
      {"W+/3", make_attr(15, 3), defaults.enhanced},
      {"W+/R", make_attr(15, 4), defaults.enhanced},
      {"W/N", make_attr(7, 0), defaults.enhanced},
      {"n/w", make_attr(0, 7), defaults.enhanced},
      {"BG/GR", make_attr(3, 6), defaults.enhanced},
      {"rb+/g,b/bg", make_attr(13, 2), make_attr(1, 3)},
      {"14/1", make_attr(14, 1), defaults.enhanced},
      {"7+/0", make_attr(15, 0), defaults.enhanced},
      {"", defaults.standard, defaults.enhanced},
      {"x/y", defaults.standard, defaults.enhanced},
  };
  for (const auto& c : cases) {
    Colour colour = parse_colour(c.colours);
    EXPECT_EQ(colour.standard, c.standard) << c.colours;
    EXPECT_EQ(colour.enhanced, c.enhanced) << c.colours;
  }
}

// The screen has rows 0 to 24 and columns 0 to 79. Text starting at column -3 loses its first
// three characters, so "def" lands at column 0; from column 77 just "xyz" fits.
TEST(ScreenDrawing, WritesAreClippedAtEveryEdge) {
  Screen screen;
  screen.write(0, -3, "abcdef", 0x1F);
  screen.write(1, 77, "xyz!!", 0x1F);
  screen.write(-1, 0, "never");
  screen.write(25, 0, "never");
  EXPECT_EQ(screen.row_text(0).substr(0, 4), "def ");
  EXPECT_EQ(screen.row_text(1).substr(76), " xyz");
  EXPECT_EQ(screen.at(0, 0).attr, 0x1F);
  screen.fill(-5, -5, 100, 100, 0x4F, 'x');
  EXPECT_EQ(screen.at(24, 79), (Cell{'x', 0x4F}));
}

TEST(ScreenDrawing, WriteUsesTheCurrentStandardColour) {
  Screen screen;
  screen.set_colour("w+/b,w+/3");
  screen.write(3, 3, "a");
  screen.clear(4, 0, 4, 79);
  EXPECT_EQ(screen.at(3, 3).attr, make_attr(15, 1));
  EXPECT_EQ(screen.at(4, 40), (Cell{' ', make_attr(15, 1)}));
  EXPECT_EQ(screen.enhanced(), make_attr(15, 3));
  EXPECT_EQ(screen.colour(), "w+/b,w+/3");
}

// The eight characters run clockwise from the top left corner: 1, 3, 5 and 7 are corners, 2, 4, 6
// and 8 are edges. The dots filled in beforehand show that the inside and column 6 are untouched.
TEST(ScreenDrawing, FrameDrawsEdgesAndCornersButNotTheInside) {
  Screen screen;
  screen.fill(0, 0, 4, 9, 0x07, '.');
  screen.frame(0, 0, 3, 5, "12345678", 0x4F);
  EXPECT_EQ(screen.row_text(0).substr(0, 7), "122223.");
  EXPECT_EQ(screen.row_text(1).substr(0, 7), "8....4.");
  EXPECT_EQ(screen.row_text(3).substr(0, 7), "766665.");
  EXPECT_EQ(screen.at(1, 1).attr, 0x07);
  EXPECT_EQ(screen.at(3, 5).attr, 0x4F);
}

// Both corners belong to the region, so rows 9 to 11 and columns 8 to 20 come back, while column
// 21 and row 8, just outside, keep the '#'.
TEST(ScreenDrawing, SavedRegionPutsBackCharactersAndColours) {
  Screen screen;
  screen.write(10, 10, "keep me", 0x2E);
  Region saved = screen.save(9, 8, 11, 20);
  screen.fill(0, 0, 24, 79, 0x4F, '#');
  screen.restore(saved);
  EXPECT_EQ(screen.row_text(10).substr(8, 13), "  keep me    ");
  EXPECT_EQ(screen.at(10, 10).attr, 0x2E);
  EXPECT_EQ(screen.at(10, 21).ch, '#');
  EXPECT_EQ(screen.at(8, 10).ch, '#');
}

TEST(ScreenDrawing, CursorStaysOnTheScreen) {
  Screen screen;
  screen.set_cursor(30, -2);
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_col(), 0);
}

}  // namespace
}  // namespace velmo::console
