/*
 * Runs a program inside a private tmux server and turns what its pane shows into rows and cells
 * that tests can compare. Tmux sends each request as a separate tmux command through command,
 * reaching its own server by the socket path. Waiting is done by capturing the pane again and
 * again until the text appears or the tries run out. The free functions work on captured text
 * alone: pane_lines and pane_rows on plain captures, parse_pane on coloured ones, with apply_sgr
 * keeping the running attributes.
 */
#include "support/tmux_pane.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/test_support.h"

namespace velmo::testing {

namespace {

// Serves as the session's name when it is created and as the target of later commands, so the two
// must stay the same.
constexpr const char* kTarget = "pane";

// Applies one SGR parameter list to the running attributes.
void apply_sgr(const std::vector<int>& params, PaneCell& attr) {
  // Codes apply in order, later ones over earlier ones, and unlisted codes are passed over. Bright
  // colours land on 8 to 15: code 97 gives 97 - 90 + 8 = 15, which PaneCell::bright_white looks
  // for.
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int p = params[i];
    if (p == 0)
      attr = PaneCell{};
    else if (p == 1)
      attr.bold = true;
    else if (p == 22)
      attr.bold = false;
    else if (p >= 30 && p <= 37)
      attr.fg = p - 30;
    else if (p == 39)
      attr.fg = -1;
    else if (p >= 40 && p <= 47)
      attr.bg = p - 40;
    else if (p == 49)
      attr.bg = -1;
    else if (p >= 90 && p <= 97)
      attr.fg = p - 90 + 8;
    else if (p >= 100 && p <= 107)
      attr.bg = p - 100 + 8;
    else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
      (p == 38 ? attr.fg : attr.bg) = params[i + 2];
      // Steps over the 5 and the colour number; otherwise the last number of 38;5;1 would also be
      // read as bold.
      i += 2;
    } else if ((p == 38 || p == 48) && i + 1 < params.size() && params[i + 1] == 2) {
      i += 4;  // direct colour is not used by the console
    }
  }
}

}  // namespace

Tmux::Tmux(const std::filesystem::path& folder, const std::string& shell_command)
    : socket_((folder / "tmux.sock").string()) {
  // Starting the session also starts the server on this socket. The empty configuration file used
  // by command keeps the user's tmux settings out of the results.
  command(std::string("new-session -d -s ") + kTarget + " -x 80 -y 25 " +
          shell_quoted(shell_command));
}

Tmux::~Tmux() { command("kill-server"); }

std::string Tmux::command(const std::string& args) {
  return command_output("tmux -f /dev/null -S " + shell_quoted(socket_) + " " + args + " 2>&1");
}

std::string Tmux::pane() { return command(std::string("capture-pane -p -t ") + kTarget); }

std::string Tmux::pane_with_colours() {
  // -e adds the colour sequences, and -N keeps trailing spaces, so blank cells at the end of a row
  // can still be checked for their background.
  return command(std::string("capture-pane -p -e -N -t ") + kTarget);
}

std::string Tmux::wait_for(const std::string& text, int seconds) {
  std::string seen;
  // Twenty looks a second, 50 ms apart: the default 20 seconds make 400 looks, and the time tmux
  // takes for each comes on top. The result does not tell whether the text was found, so the
  // caller must search it.
  for (int i = 0; i < seconds * 20; ++i) {
    seen = pane();
    if (seen.find(text) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  panes_seen.push_back(seen);
  return seen;
}

bool Tmux::wait_for_row(int row, const std::string& text, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    // Rows count from 0 to 24; pane_lines gives 25 even when a capture is shorter, so these
    // indexes exist.
    if (pane_lines(pane())[static_cast<std::size_t>(row)].find(text) != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string Tmux::show(const std::string& format) {
  return command(std::string("display -p -t ") + kTarget + " " + shell_quoted(format));
}

void Tmux::keep_when_ended() {
  // Must be set while the program still runs; once it has ended, its pane has already closed.
  command(std::string("set-option -t ") + kTarget + " remain-on-exit on");
}

void Tmux::keys(const std::string& names) {
  // Left unquoted so that several key names separated by spaces arrive as separate arguments, such
  // as "Down Enter".
  command(std::string("send-keys -t ") + kTarget + " " + names);
}

void Tmux::text(const std::string& literal) {
  // -l makes tmux type the characters themselves, so the text "Enter" is five letters and not the
  // key.
  command(std::string("send-keys -t ") + kTarget + " -l " + shell_quoted(literal));
}

std::vector<std::string> pane_lines(const std::string& pane) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < pane.size()) {
    std::size_t end = pane.find('\n', start);
    if (end == std::string::npos) end = pane.size();
    out.push_back(pane.substr(start, end - start));
    start = end + 1;
  }
  out.resize(25);
  return out;
}

std::vector<std::string> pane_rows(const std::string& pane) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  // With <=, text that ends in a newline gives one more blank row, and empty text gives a single
  // one.
  while (start <= pane.size()) {
    const std::size_t end = pane.find('\n', start);
    std::string row;
    for (unsigned char c : pane.substr(start, end - start)) {
      // Continuation bytes of UTF-8 are dropped and the lead byte becomes '#', so a three-byte box
      // character fills one column.
      if ((c & 0xC0) == 0x80) continue;
      row += c < 0x80 ? static_cast<char>(c) : '#';
    }
    // Pads to 80 columns but never cuts a longer row.
    row.resize(std::max<std::size_t>(row.size(), 80), ' ');
    rows.push_back(std::move(row));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return rows;
}

std::vector<std::vector<PaneCell>> parse_pane(const std::string& text) {
  std::vector<std::vector<PaneCell>> rows(1);
  PaneCell attr;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      rows.emplace_back();
    } else if (c == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
      // Other control sequences end at their final byte too, but are skipped without effect.
      if (end < text.size() && text[end] == 'm') {
        std::vector<int> params;
        int value = 0;
        for (std::size_t j = i + 2; j < end; ++j) {
          if (text[j] == ';') {
            params.push_back(value);
            value = 0;
          } else {
            value = value * 10 + (text[j] - '0');
          }
        }
        // The last number has no semicolon after it. A sequence without numbers leaves a 0 here,
        // which resets the attributes as terminals do.
        params.push_back(value);
        apply_sgr(params, attr);
      }
      i = end;
    } else if ((byte & 0xC0) == 0x80) {
      continue;  // the rest of a UTF-8 character, already one cell
    } else {
      PaneCell cell = attr;
      cell.ch = byte < 0x80 ? c : '#';
      rows.back().push_back(cell);
    }
  }
  return rows;
}

}  // namespace velmo::testing
