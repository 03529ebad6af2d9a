// A console on the virtual screen with scripted keys and a fake clock, for the console tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"

namespace velmo::testing {

constexpr console::Attr kWhiteOnBlue = console::make_attr(15, 1);
constexpr console::Attr kWhiteOnCyan = console::make_attr(15, 3);
constexpr console::Attr kWhiteOnRed = console::make_attr(15, 4);

// Keeps the footer row of every screen shown, to see what was up during a wait.
struct FooterCapture : console::Backend {
  std::vector<std::string> rows;
  void present(const console::Screen& screen) override { rows.push_back(screen.row_text(24)); }
};

// Passes keys on from another source and keeps the screen as it stood at every key read.
struct SnapshotKeys : console::KeySource {
  console::KeySource& inner;
  const console::Screen* screen = nullptr;
  std::vector<console::Screen> seen;
  explicit SnapshotKeys(console::KeySource& k) : inner(k) {}
  std::optional<console::Key> read(std::optional<console::Millis> limit) override {
    seen.push_back(*screen);
    return inner.read(limit);
  }
};

class ConsoleTest : public ::testing::Test {
 protected:
  console::FakeClock clock;
  console::ScriptedKeys keys{clock};
  console::NullBackend backend;
  console::Console con{backend, keys, clock};

  // The characters of columns [from, to] of a row.
  std::string text_at(int row, int from, int to) const {
    return con.screen.row_text(row).substr(from, to - from + 1);
  }
  // Whether every cell of the rectangle has the attribute.
  bool all_attr(int top, int left, int bottom, int right, console::Attr attr) const {
    for (int r = top; r <= bottom; ++r)
      for (int c = left; c <= right; ++c)
        if (con.screen.at(r, c).attr != attr) return false;
    return true;
  }
  void press(console::Key::Kind kind) { keys.push(console::Key::of(kind)); }
};

}  // namespace velmo::testing
