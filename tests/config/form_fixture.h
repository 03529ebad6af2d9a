// A run for the configuration tests: the virtual screen, scripted keys that keep the screen
// as it stood at every key read, a fake clock, the example deployment settings with the key
// settings and the run-time environment made as start-up makes them, and a real table driver
// logging to sql1.log in a scratch folder that is the current folder.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/form.h"
#include "config/form_state.h"
#include "console/console.h"
#include "data/sqldriver/driver.h"
#include "run/deployment.h"
#include "run/scrambling.h"
#include "run/settings.h"
#include "startup/run_environment.h"
#include "support/example_deployment.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace velmo::testing {

// Scripted keys that remember the screen (cells and cursor) at every key read.
class RecordingKeys final : public console::KeySource {
 public:
  explicit RecordingKeys(console::Clock& clock) : scripted(clock) {}
  std::optional<console::Key> read(std::optional<console::Millis> limit) override {
    if (screen) seen.push_back(*screen);
    return scripted.read(limit);
  }
  console::ScriptedKeys scripted;
  const console::Screen* screen = nullptr;
  std::vector<console::Screen> seen;
};

// Entry positions (row, column of the value) in the order of the form.
struct Place {
  int row, col;
  bool operator==(const Place&) const = default;
};
inline const Place kRole{9, 33}, kAddress{10, 33}, kDrive{11, 33}, kKeep{11, 68}, kShare{12, 33},
    kFolder{13, 26}, kMode{14, 65}, kConsole{15, 36}, kType{17, 35}, kHost{18, 35}, kUser{19, 35},
    kPassword{20, 35}, kDatabase{21, 35};

inline std::ostream& operator<<(std::ostream& out, const Place& p) {
  return out << "(" << p.row << "," << p.col << ")";
}

// The scratch folder comes first: it is the current folder, and holds the driver's log, before
// the run is built.
struct ScratchFolder {
  TempDir folder;
  InFolder in_folder{folder.path()};
};

class FormRun : public ScratchFolder, public BasicTestRun<RecordingKeys> {
 public:
  FormRun() : BasicTestRun(folder.path() / "sql1.log") {
    keys.screen = &con.screen;
    startup::PREPARA_AMBIENTE(run);
  }

  // Keys for the form.
  void press(console::Key::Kind kind, int times = 1) {
    for (int i = 0; i < times; ++i) keys.scripted.push(console::Key::of(kind));
  }
  void type(std::string_view text) { keys.scripted.type(text); }
  // Fills a text entry of `width` with `text` and blanks: the entry is left by the fill.
  void fill(std::string_view text, std::size_t width) {
    std::string all(text);
    all.resize(width, ' ');
    type(all);
  }
  // The key that a footer notice (G_ERRO) takes while it waits.
  void dismiss_notice() { press(console::Key::Kind::Other); }

  // The cursor at each key read.
  std::vector<Place> cursor_trail() const {
    std::vector<Place> trail;
    for (const auto& s : keys.seen) trail.push_back({s.cursor_row(), s.cursor_col()});
    return trail;
  }
  // Whether a text was ever on the screen at a key read, in the footers or in an alert.
  bool ever_shown(std::string_view text) const {
    for (const auto& s : keys.seen)
      for (int r = 0; r < console::Screen::kRows; ++r)
        if (s.row_text(r).find(text) != std::string::npos) return true;
    for (const auto& f : backend.footers)
      if (f.find(text) != std::string::npos) return true;
    for (const auto& a : backend.alerts)
      for (const auto& line : a)
        if (line.find(text) != std::string::npos) return true;
    return false;
  }
  bool footer_said(std::string_view text) const {
    for (const auto& f : backend.footers)
      if (f == text) return true;
    return false;
  }
};

}  // namespace velmo::testing
