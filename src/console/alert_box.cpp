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

namespace {

// Where the box, its lines and its buttons stand on the screen.
struct AlertLayout {
  int top = 0, left = 0, bottom = 0, right = 0;
  int width = 0;  // of the text inside the frame's margins
  int button_row = 0;
  std::vector<Button> buttons;
};

AlertLayout layout_of(const std::vector<std::string>& lines,
                      const std::vector<std::string>& buttons) {
  AlertLayout box;
  for (const auto& line : lines) box.width = std::max(box.width, length(line));
  if (lines.size() == 1 && box.width < kPreferred) box.width += std::min(kPreferred - box.width, 4);
  int buttons_width = 0;
  for (const auto& b : buttons) buttons_width += length(b) + 4;
  buttons_width = std::min(buttons_width, kWidest);
  box.width = std::max(box.width, buttons_width);
  const int count = std::min(static_cast<int>(lines.size()), Screen::kRows - 4);

  box.top = (Screen::kRows - count - 4) / 2;
  box.left = (Screen::kCols - box.width - 4) / 2;
  box.bottom = box.top + count + 3;
  box.right = box.left + box.width + 3;
  box.button_row = box.top + count + 2;
  int col = box.left + 3 + (box.width - buttons_width) / 2;
  for (const auto& b : buttons) {
    box.buttons.push_back(Button{b, col});
    col += length(b) + 4;
  }
  return box;
}

// What `key` does to the box: the number of the button it chooses (from 1), 0 for Esc, or -1
// when the box goes on waiting, the selection perhaps moved.
int answer_to(const Key& key, const AlertLayout& box, std::size_t& selected) {
  const std::vector<Button>& row = box.buttons;
  if (row.empty()) return key.kind == Key::Kind::Esc ? 0 : -1;
  switch (key.kind) {
    case Key::Kind::Enter:
      return static_cast<int>(selected) + 1;
    case Key::Kind::Esc:
      return 0;
    case Key::Kind::Left:
    case Key::Kind::ShiftTab:
      selected = (selected + row.size() - 1) % row.size();
      return -1;
    case Key::Kind::Right:
    case Key::Kind::Tab:
      selected = (selected + 1) % row.size();
      return -1;
    case Key::Kind::Char: {
      if (key.ch == ' ') return static_cast<int>(selected) + 1;
      const int wanted = std::toupper(key.ch);
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (!row[i].text.empty() &&
            std::toupper(static_cast<unsigned char>(row[i].text[0])) == wanted) {
          return static_cast<int>(i) + 1;
        }
      }
      return -1;
    }
    case Key::Kind::MouseLeft:
      for (std::size_t i = 0; i < row.size(); ++i) {
        const int first = row[i].col + 1;
        const int last = first + length(row[i].text) - 1;
        if (key.row == box.button_row && key.col >= first && key.col <= last) {
          return static_cast<int>(i) + 1;
        }
      }
      return -1;
    default:
      return -1;
  }
}

}  // namespace

int alert_box(Console& con, std::string_view text, const std::vector<std::string>& buttons) {
  Screen& screen = con.screen;
  const std::vector<std::string> lines = alert_lines(text);
  const AlertLayout box = layout_of(lines, buttons);

  Region under = screen.save(box.top, box.left, box.bottom, box.right);
  const int cursor_row = screen.cursor_row(), cursor_col = screen.cursor_col();
  const CursorShape cursor_shape = screen.cursor_shape();

  screen.fill(box.top, box.left, box.bottom, box.right, kBoxAttr);
  screen.frame(box.top, box.left, box.bottom, box.right, kFrame, kBoxAttr);
  for (int i = 0; i < static_cast<int>(lines.size()) && box.top + 1 + i < box.button_row; ++i) {
    screen.write(box.top + 1 + i, box.left + 2 + (box.width - length(lines[i]) + 1) / 2, lines[i],
                 kBoxAttr);
  }
  screen.set_cursor_shape(CursorShape::Hidden);
  con.backend().alert_shown(alert_text_lines(text));
  // Clicks are taken only while the box waits, whichever way the wait ends.
  struct MouseWhileWaiting {
    Backend& backend;
    explicit MouseWhileWaiting(Backend& b) : backend(b) { backend.mouse_reporting(true); }
    ~MouseWhileWaiting() { backend.mouse_reporting(false); }
  } mouse(con.backend());

  std::size_t selected = 0;
  int chosen = -1;
  while (chosen < 0) {
    for (std::size_t i = 0; i < box.buttons.size(); ++i) {
      const Button& b = box.buttons[i];
      screen.write(box.button_row, b.col, " " + b.text + " ",
                   i == selected ? kSelectedAttr : kBoxAttr);
    }
    if (const auto key = con.read_key()) chosen = answer_to(*key, box, selected);
  }

  screen.restore(under);
  screen.set_cursor(cursor_row, cursor_col);
  screen.set_cursor_shape(cursor_shape);
  con.present();
  return chosen;
}

}  // namespace velmo::console
