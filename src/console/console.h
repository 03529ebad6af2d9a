// The console of one run: the screen, where it is shown, where keys and time come from,
// the run-time environment and the console's own run settings (colours, message counter).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/environment.h"
#include "console/keys.h"
#include "console/screen.h"

namespace velmo::console {

// Mirrors the screen somewhere. The curses back end draws the cells; the plain back end
// (standard output not a terminal) prints each footer text and each alert box as one line.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void present(const Screen& screen) = 0;
  virtual void footer_written(const std::string& /*text*/) {}
  // The alert's lines as its text gives them (alert_text_lines), however the box breaks them.
  virtual void alert_shown(const std::vector<std::string>& /*lines*/) {}
  // The terminal's bell; the caller waits out the tone's duration on the clock.
  virtual void bell() {}
  // A tone of `hz` for `duration`, where the console can sound one; the bell elsewhere. It
  // must not take the duration itself: the caller waits it out on the clock.
  virtual void tone(int /*hz*/, Millis /*duration*/) { bell(); }
  // Hands the terminal to a command and takes it back (the screen is presented again).
  virtual void suspend() {}
  virtual void resume() {}
  // Whether the terminal reports mouse clicks. Only the alert box takes them; the rest of the
  // time the terminal keeps its own copy and paste.
  virtual void mouse_reporting(bool /*on*/) {}
};

// A back end that shows nothing, for tests.
class NullBackend final : public Backend {
 public:
  void present(const Screen&) override {}
  void footer_written(const std::string& text) override { footers.push_back(text); }
  void alert_shown(const std::vector<std::string>& lines) override { alerts.push_back(lines); }
  void bell() override { ++bells; }
  void mouse_reporting(bool on) override { mouse = on; }
  std::vector<std::string> footers;
  std::vector<std::vector<std::string>> alerts;
  int bells = 0;
  bool mouse = false;
};

// Thrown by the stops to end the program; main() returns its status after the destructors
// have closed the tables and the connection.
struct ProgramEnd {
  int status = 0;
};

struct Tone {
  int hz = 0;
  int ticks = 0;
};

class Console {
 public:
  // `attended` false: nobody can answer the screen (a scripted run), so timed waits and tones
  // do not hold the run; questions still read their answers from the keys.
  Console(Backend& backend, KeySource& keys, Clock& clock, bool attended = true)
      : backend_(backend), keys_(keys), clock_(clock), attended_(attended) {}

  Screen screen;
  Environment env;

  // Colour settings and the progress counter, created by the start screen.
  std::string vcor_padrao = "w+/b,w+/3";
  std::string vcor_status = "w+/3";
  int W_SEQ_DE_MENSAGEM = 1;
  // The last footer text or alert the operator was shown (an alert's lines joined by " ; "),
  // which the run's record keeps.
  std::string last_message;

  // Shows the screen, then waits for a key (limit empty: without limit). Unattended, a timed
  // wait takes only a key that is already there.
  std::optional<Key> read_key(std::optional<Millis> limit = std::nullopt);
  // The same timed wait, held attended or not: the pause between a retry's attempts, which
  // must never spin.
  std::optional<Key> pause(Millis limit);
  // A tone of `ticks` 1/18.2-second ticks: the bell, then its duration on the clock (attended).
  void tone(int hz, int ticks);
  bool attended() const { return attended_; }
  void present() { backend_.present(screen); }

  Backend& backend() { return backend_; }
  Clock& clock() { return clock_; }
  KeySource& keys() { return keys_; }
  const std::vector<Tone>& tones() const { return tones_; }

 private:
  Backend& backend_;
  KeySource& keys_;
  Clock& clock_;
  bool attended_;
  std::vector<Tone> tones_;
};

}  // namespace velmo::console
