// The curses back end for a real terminal: the 25x80 screen in the top-left corner, colours,
// box characters through iconv, keys and left mouse clicks. The terminal is put back on every
// way out: destruction, an uncaught exception, and a stop signal (terminate, hang-up, interrupt,
// quit) that ends the run at once.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "console/console.h"
#include "platform/codepage.h"

namespace velmo::console {

class CursesBackend final : public Backend {
 public:
  // Nothing when the terminal cannot be driven (no TERM, unknown terminal).
  static std::unique_ptr<CursesBackend> open();
  ~CursesBackend() override;
  CursesBackend(const CursesBackend&) = delete;
  CursesBackend& operator=(const CursesBackend&) = delete;

  void present(const Screen& screen) override;
  void bell() override;
  void suspend() override;
  void resume() override;
  void mouse_reporting(bool on) override;

  // One read of the keys within `wait` (none: without limit), for wait_for_key (key_wait.h);
  // failed_reads counts the reads that failed in a row.
  std::optional<Key> read_input(std::optional<Millis> wait);
  const int& failed_reads() const { return failed_reads_; }

 private:
  struct Glyph {
    bool wide = true;
    wchar_t wc = L' ';
    unsigned long narrow = ' ';  // a chtype: a byte of the locale or a line-drawing character
  };
  explicit CursesBackend(void* screen);
  void build_glyphs();
  void draw_cell(int row, int col, const Cell& cell);
  void redraw_all();
  int pair_for(Attr attr);
  unsigned long attributes_for(Attr attr);
  std::optional<Key> character_key(wchar_t wc);

  void* screen_;  // the curses SCREEN
  bool utf8_ = false;
  bool colours16_ = false;
  std::array<Glyph, 256> glyphs_{};
  std::array<int, 256> pairs_{};
  int next_pair_ = 1;
  std::optional<Screen> shown_;
  std::unique_ptr<platform::Converter> to_cp850_;
  int failed_reads_ = 0;
};

}  // namespace velmo::console
