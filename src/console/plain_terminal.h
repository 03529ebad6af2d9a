// The plain back end, for a run whose standard output is not a terminal: each footer text
// and each alert box becomes one line of the log, and keys are the bytes of an input.
#pragma once

#include <cstdio>

#include "console/console.h"
#include "platform/codepage.h"

namespace velmo::console {

class PlainBackend final : public Backend {
 public:
  explicit PlainBackend(std::FILE* out) : out_(out) {}
  void present(const Screen&) override {}
  void footer_written(const std::string& text) override;
  // The alert's lines joined by " ; ": no line holds a ";", so a script can split them back.
  void alert_shown(const std::vector<std::string>& lines) override;

 private:
  void line(const std::string& text);
  std::FILE* out_;
  platform::Converter to_utf8_{"UTF-8", "CP850"};
};

// Keys from the bytes of a file descriptor: CR, LF or CR LF is Enter, the ESC byte is Esc,
// TAB is Tab, BS and DEL are Backspace, any other byte a character. Past the end of the
// input a wait without limit gives Esc at once and a timed wait runs its time on the clock.
class PlainKeys final : public KeySource {
 public:
  PlainKeys(int fd, Clock& clock) : fd_(fd), clock_(clock) {}
  std::optional<Key> read(std::optional<Millis> limit) override;

 private:
  int fd_;
  Clock& clock_;
  bool ended_ = false;
  bool after_cr_ = false;
};

}  // namespace velmo::console
