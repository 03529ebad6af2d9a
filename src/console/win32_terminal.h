// The back end for a Windows console: the 25x80 screen in the top-left corner of the console
// window, drawn with WriteConsoleOutputW in code page 850; keys and left mouse
// clicks read with ReadConsoleInputW; tones with Beep. The operator's console (its screen
// buffer and contents, modes, code pages and cursor) is put back on every way out:
// destruction, an uncaught exception, Ctrl+C, Ctrl+Break and closing the window.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "console/console.h"

namespace velmo::console {

class Win32Backend final : public Backend {
 public:
  // Nothing when standard input or output is not a console.
  static std::unique_ptr<Win32Backend> open();
  ~Win32Backend() override;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  void present(const Screen& screen) override;
  void bell() override;
  void tone(int hz, Millis duration) override;
  void suspend() override;
  void resume() override;
  // While the console does not report clicks, the mouse is the console's own (quick edit:
  // marking and copying), as the operator had it.
  void mouse_reporting(bool on) override;

  // One read of the keys within `wait` (none: without limit), for wait_for_key (key_wait.h);
  // failed_reads counts the reads that failed in a row.
  std::optional<Key> read_input(std::optional<Millis> wait);
  const int& failed_reads() const { return failed_reads_; }

 private:
  Win32Backend() = default;
  // Keeps what the console shows and its settings, then sets it up for the screen.
  void take_console();
  void redraw_all();
  // Keys of the console's waiting input events, in order, into pending_.
  void translate_input();

  void* output_ = nullptr;       // the console's screen buffer
  void* input_ = nullptr;        // the console's input
  std::optional<Screen> shown_;  // what the console shows
  bool stale_ = true;            // the console no longer shows it: draw every cell again
  std::vector<Key> pending_;
  int failed_reads_ = 0;
  bool suspended_ = false;
  bool mouse_ = true;
};

}  // namespace velmo::console
