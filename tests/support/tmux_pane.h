// A real terminal for the tests that look at what the program draws: a private tmux server
// with one 80x25 pane, and readers of its rows, cells and colours.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmo::testing {

// A private tmux server with one session of 80x25, gone with what it runs at the end.
class Tmux {
 public:
  // The server's socket lives in `folder`; the session runs `shell_command`.
  Tmux(const std::filesystem::path& folder, const std::string& shell_command);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Runs one tmux command on this server; returns what it printed.
  std::string command(const std::string& args);
  // The pane as text, and with its colours as SGR sequences (for parse_pane).
  std::string pane();
  std::string pane_with_colours();
  // Waits up to `seconds` for `text` on the pane; returns the pane as last seen.
  std::string wait_for(const std::string& text, int seconds = 20);
  // Waits up to `seconds` for `text` on row `row` of the pane.
  bool wait_for_row(int row, const std::string& text, int seconds = 20);
  // A tmux format expanded for the pane ("#{cursor_flag}"), with its line end.
  std::string show(const std::string& format);
  // A pane format variable's value, as tmux prints it ("1\n" for a set flag).
  std::string flag(const std::string& name) { return show("#{" + name + "}"); }
  // The pane stays readable after what it runs has ended.
  void keep_when_ended();
  void keys(const std::string& names);
  void text(const std::string& literal);
  std::vector<std::string> panes_seen;

 private:
  std::string socket_;
};

// The pane's lines as tmux gives them (UTF-8), always 25 of them.
std::vector<std::string> pane_lines(const std::string& pane);

// The pane's rows, 80 columns each: one character per column, every character that is not
// ASCII (the box characters of frames and alerts) standing as "#".
std::vector<std::string> pane_rows(const std::string& pane);

// One cell of the pane as tmux reports it: fg/bg colour numbers (-1 default), bold; a
// character that is not ASCII stands as '#'.
struct PaneCell {
  char ch = ' ';
  int fg = -1, bg = -1;
  bool bold = false;
  bool bright_white() const { return fg == 15 || (fg == 7 && bold); }
};

// The rows of `capture-pane -p -e -N` (Tmux::pane_with_colours): attributes carry over from
// one row to the next.
std::vector<std::vector<PaneCell>> parse_pane(const std::string& text);

}  // namespace velmo::testing
