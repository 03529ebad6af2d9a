// A console on the virtual screen with scripted keys and a fake clock, for the console tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"

namespace velmo::console::testing {

constexpr Attr kWhiteOnBlue = make_attr(15, 1);
constexpr Attr kWhiteOnCyan = make_attr(15, 3);
constexpr Attr kWhiteOnRed = make_attr(15, 4);

// Keeps the footer row of every screen shown, to see what was up during a wait.
struct FooterCapture : Backend {
  std::vector<std::string> rows;
  void present(const Screen& screen) override { rows.push_back(screen.row_text(24)); }
};

// Passes keys on from another source and keeps the screen as it stood at every key read.
struct SnapshotKeys : KeySource {
  KeySource& inner;
  const Screen* screen = nullptr;
  std::vector<Screen> seen;
  explicit SnapshotKeys(KeySource& k) : inner(k) {}
  std::optional<Key> read(std::optional<Millis> limit) override {
    seen.push_back(*screen);
    return inner.read(limit);
  }
};

class ConsoleTest : public ::testing::Test {
 protected:
  FakeClock clock;
  ScriptedKeys keys{clock};
  NullBackend backend;
  Console con{backend, keys, clock};

  // The characters of columns [from, to] of a row.
  std::string text_at(int row, int from, int to) const {
    return con.screen.row_text(row).substr(from, to - from + 1);
  }
  // Whether every cell of the rectangle has the attribute.
  bool all_attr(int top, int left, int bottom, int right, Attr attr) const {
    for (int r = top; r <= bottom; ++r)
      for (int c = left; c <= right; ++c)
        if (con.screen.at(r, c).attr != attr) return false;
    return true;
  }
  void press(Key::Kind kind) { keys.push(Key::of(kind)); }
};

}  // namespace velmo::console::testing
