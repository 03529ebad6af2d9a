// The centred alert box that waits for the operator: text laid out in lines, a row of
// buttons, keys and left mouse clicks to choose one, and the screen put back on closing.
#include "console/alert_box.h"

#include <algorithm>
#include <cctype>

#include "console/messages.h"

namespace velmo::console {

namespace {

// The box adds a frame column and a blank on each side of its text, 4 columns in all, so text of
// this width fills the screen from edge to edge.
constexpr int kWidest = Screen::kCols - 4;   // M
constexpr int kPreferred = 3 * kWidest / 4;  // P
constexpr std::string_view kFrame = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
const Attr kBoxAttr = parse_colour("W+/R").standard;
const Attr kSelectedAttr = parse_colour("W+/B").standard;

int length(const std::string& s) { return static_cast<int>(s.size()); }

// Gives -1 when there is no blank. Position kPreferred itself counts, because a break there leaves
// a line of exactly kPreferred characters.
int last_blank_up_to_preferred(const std::string& line) {
  int last = -1;
  for (int i = 0; i < length(line) && i <= kPreferred; ++i) {
    if (line[i] == ' ') last = i;
  }
  return last;
}

struct Button {
  std::string text;
  int col = 0;  // where its leading blank stands
};

}  // namespace

std::vector<std::string> alert_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(';', start);
    std::string_view paragraph =
        text.substr(start, end == std::string_view::npos ? end : end - start);
    std::string line;
    int last_blank = -1;
    for (char c : paragraph) {
      line += c;
      int pos = length(line) - 1;
      if (c == ' ' && pos <= kPreferred) last_blank = pos;
      // With the last blank at 50, the 58th character triggers the break: 50 characters go out,
      // the blank is dropped and 7 carry over to the next line.
      if (length(line) > kPreferred && last_blank >= 0) {
        lines.push_back(line.substr(0, last_blank));
        line.erase(0, last_blank + 1);
        last_blank = last_blank_up_to_preferred(line);
      } else if (length(line) > kWidest) {
        int cut = -1;
        // Reached when the first 58 characters hold no blank. The line has grown to 77, so the
        // first blank from 58 to 76 ends it; without one, 76 characters go out and one carries
        // over.
        for (int i = kPreferred + 1; i <= kWidest; ++i) {
          if (line[i] == ' ') {
            cut = i;
            break;
          }
        }
        if (cut >= 0) {
          lines.push_back(line.substr(0, cut));
          line.erase(0, cut + 1);
        } else {
          lines.push_back(line.substr(0, kWidest));
          line.erase(0, kWidest);
        }
        // What carries over may hold blanks of its own, and the next break has to find them.
        last_blank = last_blank_up_to_preferred(line);
      }
    }
    // Runs for an empty paragraph too, so ";;" in the text leaves a blank line in the box.
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> alert_text_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(';', start)) != std::string_view::npos; start = end + 1) {
    lines.emplace_back(text.substr(start, end - start));
  }
  lines.emplace_back(text.substr(start));
  return lines;
}

// Returns the chosen button counted from 1, or 0 for Esc. With no buttons, Esc is the only key
// that closes the box.
int alert_box(Console& con, std::string_view text, const std::vector<std::string>& buttons) {
  Screen& screen = con.screen;
  std::vector<std::string> lines = alert_lines(text);

  int width = 0;
  for (const auto& line : lines) width = std::max(width, length(line));
  // A single line gets up to 4 extra columns without passing kPreferred: 10 becomes 14, 55 becomes
  // 57.
  if (lines.size() == 1 && width < kPreferred) width += std::min(kPreferred - width, 4);
  int buttons_width = 0;
  // Each button takes its text, a blank on either side and a gap of two, so "Sim" needs 7 columns.
  for (const auto& b : buttons) buttons_width += length(b) + 4;
  buttons_width = std::min(buttons_width, kWidest);
  width = std::max(width, buttons_width);
  // The other four rows are the two frame rows, a blank row and the button row.
  int count = std::min(static_cast<int>(lines.size()), Screen::kRows - 4);

  const int top = (Screen::kRows - count - 4) / 2;
  const int left = (Screen::kCols - width - 4) / 2;
  const int bottom = top + count + 3;
  const int right = left + width + 3;
  const int button_row = top + count + 2;

  Region under = screen.save(top, left, bottom, right);
  const int cursor_row = screen.cursor_row(), cursor_col = screen.cursor_col();
  const CursorShape cursor_shape = screen.cursor_shape();

  screen.fill(top, left, bottom, right, kBoxAttr);
  screen.frame(top, left, bottom, right, kFrame, kBoxAttr);
  // When the text has more lines than fit, one more goes into the blank row above the buttons and
  // the rest are not drawn.
  for (int i = 0; i < static_cast<int>(lines.size()) && top + 1 + i < button_row; ++i) {
    // An odd spare column goes to the left: 11 characters in a width of 14 get 2 blanks before and
    // 1 after.
    screen.write(top + 1 + i, left + 2 + (width - length(lines[i]) + 1) / 2, lines[i], kBoxAttr);
  }

  std::vector<Button> row;
  // One column past the text's left edge, since buttons_width also counts the gap of two after the
  // last button.
  int col = left + 3 + (width - buttons_width) / 2;
  for (const auto& b : buttons) {
    row.push_back(Button{b, col});
    col += length(b) + 4;
  }
  std::size_t selected = 0;
  auto draw_buttons = [&] {
    for (std::size_t i = 0; i < row.size(); ++i) {
      screen.write(button_row, row[i].col, " " + row[i].text + " ",
                   i == selected ? kSelectedAttr : kBoxAttr);
    }
  };
  screen.set_cursor_shape(CursorShape::Hidden);
  con.backend().alert_shown(alert_text_lines(text));
  // Clicks are taken only while the box waits, whichever way the wait ends.
  struct MouseWhileWaiting {
    Backend& backend;
    explicit MouseWhileWaiting(Backend& b) : backend(b) { backend.mouse_reporting(true); }
    ~MouseWhileWaiting() { backend.mouse_reporting(false); }
  } mouse(con.backend());

  int chosen = -1;
  while (chosen < 0) {
    // Drawn before each read because read_key() presents the screen first, which is how a moved
    // selection becomes visible.
    draw_buttons();
    auto key = con.read_key();
    if (!key) continue;
    switch (key->kind) {
      case Key::Kind::Enter:
        if (!row.empty()) chosen = static_cast<int>(selected) + 1;
        break;
      case Key::Kind::Esc:
        chosen = 0;
        break;
      case Key::Kind::Left:
      case Key::Kind::ShiftTab:
        // Adding row.size() before subtracting keeps the unsigned index from going below zero:
        // with 3 buttons, 0 moves to 2.
        if (!row.empty()) selected = (selected + row.size() - 1) % row.size();
        break;
      case Key::Kind::Right:
      case Key::Kind::Tab:
        if (!row.empty()) selected = (selected + 1) % row.size();
        break;
      case Key::Kind::Char: {
        // A blank chooses the selected button like Enter and is not compared with the initials.
        if (key->ch == ' ') {
          if (!row.empty()) chosen = static_cast<int>(selected) + 1;
          break;
        }
        int wanted = std::toupper(key->ch);
        // The first button with this initial wins, in either case, and is chosen at once without
        // Enter.
        for (std::size_t i = 0; i < row.size() && chosen < 0; ++i) {
          if (!row[i].text.empty() &&
              std::toupper(static_cast<unsigned char>(row[i].text[0])) == wanted) {
            chosen = static_cast<int>(i) + 1;
          }
        }
        break;
      }
      case Key::Kind::MouseLeft:
        for (std::size_t i = 0; i < row.size() && chosen < 0; ++i) {
          // The blanks around the text don't count as the button: with col 30, "Sim" takes clicks
          // on columns 31 to 33.
          int first = row[i].col + 1;
          int last = first + length(row[i].text) - 1;
          if (key->row == button_row && key->col >= first && key->col <= last) {
            chosen = static_cast<int>(i) + 1;
          }
        }
        break;
      default:
        break;
    }
  }

  screen.restore(under);
  screen.set_cursor(cursor_row, cursor_col);
  screen.set_cursor_shape(cursor_shape);
  // Without this the closed box would stay visible until something else presented the screen.
  con.present();
  return chosen;
}

}  // namespace velmo::console
