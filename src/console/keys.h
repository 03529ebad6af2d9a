// Keys, the key sources (terminal, standard input, a scripted queue for tests) and time.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace velmo::console {

struct Key {
  enum class Kind {
    Char,
    Enter,
    Esc,
    Up,
    Down,
    Left,
    Right,
    Tab,
    ShiftTab,
    PageDown,
    PageUp,
    Home,
    End,
    Backspace,
    Delete,
    Insert,
    MouseLeft,
    Other
  };
  Kind kind = Kind::Other;
  std::uint8_t ch = 0;     // CP850 byte for Kind::Char
  int row = -1, col = -1;  // screen cell for Kind::MouseLeft

  static Key character(std::uint8_t c) { return Key{Kind::Char, c}; }
  static Key of(Kind k) { return Key{k}; }
  static Key click(int r, int c) { return Key{Kind::MouseLeft, 0, r, c}; }
  bool is(Kind k) const { return kind == k; }
};

// The key a typed character stands for when it is a control character or ASCII, as every
// terminal back end reads them; none for a character that the back end must still convert to
// the console's code page.
std::optional<Key> control_or_ascii_key(wchar_t wc);

using Millis = std::chrono::milliseconds;

// Time as the run sees it; tests use a fake that advances without sleeping.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep(Millis duration) = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override;
  void sleep(Millis duration) override;
};

class FakeClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return now_; }
  void sleep(Millis duration) override {
    now_ += duration;
    slept_ += duration;
  }
  Millis slept() const { return slept_; }

 private:
  std::chrono::steady_clock::time_point now_{};
  Millis slept_{0};
};

// Where keys come from. `limit` empty: wait without limit. Returns nothing when the limit ran out.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual std::optional<Key> read(std::optional<Millis> limit) = 0;
};

// Keys given in advance, for tests. A timed wait with no key left runs its time on the clock;
// a wait without limit on an empty queue is a test fault and throws, so no test can hang.
class ScriptedKeys final : public KeySource {
 public:
  explicit ScriptedKeys(Clock& clock) : clock_(clock) {}
  void push(Key key) { keys_.push_back(key); }
  void type(std::string_view text);  // one Char key per byte
  std::size_t pending() const { return keys_.size(); }
  std::optional<Key> read(std::optional<Millis> limit) override;

 private:
  Clock& clock_;
  std::deque<Key> keys_;
};

}  // namespace velmo::console
