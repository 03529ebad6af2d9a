// The curses back end. Only this file talks to curses; the rest of the console draws on the
// in-memory screen, which is copied here cell by cell (only the cells that changed).
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <langinfo.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>

#include "console/curses_terminal.h"
#include "console/full_screen.h"
#include "platform/stop_signals.h"

namespace velmo::console {

namespace {

// A signal handler cannot be handed the back end, so whether curses holds the terminal is
// the one process-wide fact kept here.
std::atomic<bool> g_curses_active{false};
// The handler that was in place before the back end took over; the destructor puts it back.
std::terminate_handler g_previous_terminate = nullptr;

// Shared by the destructor, the exit hook, the terminate handler and the stop-signal restorer. The
// exchange lets only the first of them act, and isendwin skips a terminal already given up by
// suspend.
void put_terminal_back() {
  if (g_curses_active.exchange(false) && !isendwin()) endwin();
}

// The terminal goes back first, so that whatever the previous handler prints lands on the normal
// screen. The abort covers a null handler and one that returns.
[[noreturn]] void restore_and_terminate() {
  put_terminal_back();
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

// PC colour numbers (black, blue, green, cyan, red, magenta, brown, white) in curses terms.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Line-drawing characters where the locale cannot show them as they are.
chtype line_drawing(wchar_t wc) {
  // Single and double lines share one curses character. The ACS_ values are filled in by newterm,
  // so this gives nothing useful before it; 0 means there is no line character and the caller must
  // fall back.
  switch (wc) {
    case 0x2500:
    case 0x2550:
      return ACS_HLINE;
    case 0x2502:
    case 0x2551:
      return ACS_VLINE;
    case 0x250C:
    case 0x2554:
      return ACS_ULCORNER;
    case 0x2510:
    case 0x2557:
      return ACS_URCORNER;
    case 0x2514:
    case 0x255A:
      return ACS_LLCORNER;
    case 0x2518:
    case 0x255D:
      return ACS_LRCORNER;
    case 0x251C:
    case 0x2560:
      return ACS_LTEE;
    case 0x2524:
    case 0x2563:
      return ACS_RTEE;
    case 0x252C:
    case 0x2566:
      return ACS_TTEE;
    case 0x2534:
    case 0x2569:
      return ACS_BTEE;
    case 0x253C:
    case 0x256C:
      return ACS_PLUS;
    case 0x2591:
    case 0x2592:
    case 0x2593:
      return ACS_CKBOARD;
    case 0x2588:
      return ACS_BLOCK;
    default:
      return 0;
  }
}

}  // namespace

std::unique_ptr<CursesBackend> CursesBackend::open() {
  // Only the character type follows the user's locale: number formatting elsewhere in the
  // run must not change with it.
  std::setlocale(LC_CTYPE, "");
  const char* term = std::getenv("TERM");
  if (!term || !*term) return nullptr;
  // newterm returns null for an unknown terminal, where initscr would end the program. It comes
  // after setlocale because curses takes its character handling from the locale.
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (!screen) return nullptr;
  set_term(screen);
  return std::unique_ptr<CursesBackend>(new CursesBackend(screen));
}

CursesBackend::CursesBackend(void* screen) : screen_(screen) {
  // Set before the hooks below are installed, so that whichever of them runs first finds the
  // terminal marked as taken.
  g_curses_active = true;
  // A stop signal that ends the run at once gives the terminal back first.
  platform::catch_stop_signals();
  platform::set_terminal_restorer(put_terminal_back);
  g_previous_terminate = std::set_terminate(restore_and_terminate);
  // An exit hook cannot be withdrawn, so it is registered once per process and serves later back
  // ends too. With no back end active it does nothing.
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(put_terminal_back);
    at_exit_registered = true;
  }

  // Keys arrive one at a time without waiting for Enter, yet the interrupt and quit keys still
  // raise their signals, which raw mode would stop.
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  // With keypad on, a lone Esc is held back until curses knows that no key sequence follows. 25 ms
  // replaces the default of a full second.
  set_escdelay(25);
  // No wait to join a press and a release into a click, so a press is reported at once;
  // mouse_reporting therefore asks for both events.
  mouseinterval(0);
  if (has_colors()) {
    start_color();
    colours16_ = COLORS >= 16 && COLOR_PAIRS >= 64;
  }
  // -1 marks an attribute without a pair yet; 0 cannot, being a real pair.
  pairs_.fill(-1);
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  // Without this converter the back end still works: character_key then drops the characters
  // beyond ASCII.
  try {
    to_cp850_ = std::make_unique<platform::Converter>("CP850", "WCHAR_T");
  } catch (...) {
    to_cp850_.reset();
  }
  // Needs utf8_ set and curses started, as it picks between wide and line-drawing characters.
  build_glyphs();
  erase();
  refresh();
}

CursesBackend::~CursesBackend() {
  // The order matters: the signal hook goes first so that it cannot reach a freed screen, endwin
  // still needs the screen, and delscreen comes last.
  platform::set_terminal_restorer(nullptr);
  put_terminal_back();
  std::set_terminate(g_previous_terminate);
  delscreen(static_cast<SCREEN*>(screen_));
}

// Works out once, for each CP850 byte, what draw_cell will send. Either converter may fail to
// open, so each is tested where it is used and a plainer character takes its place.
void CursesBackend::build_glyphs() {
  std::unique_ptr<platform::Converter> to_wide, to_locale;
  try {
    to_wide = std::make_unique<platform::Converter>("WCHAR_T", "CP850");
    if (!utf8_)
      to_locale = std::make_unique<platform::Converter>(
          (std::string(nl_langinfo(CODESET)) + "//TRANSLIT").c_str(), "CP850");
  } catch (...) {
  }
  for (int b = 0; b < 256; ++b) {
    Glyph& g = glyphs_[b];
    std::string byte(1, static_cast<char>(b));
    wchar_t wc = L'?';
    if (to_wide) {
      std::string wide = to_wide->convert(byte);
      // Only a result of exactly one wide character is taken; anything else leaves the question
      // mark.
      if (wide.size() == sizeof(wchar_t)) std::memcpy(&wc, wide.data(), sizeof wc);
    } else if (b < 0x80) {
      wc = static_cast<wchar_t>(b);
    }
    if (wc < 0x20 || wc == 0x7F) wc = L' ';  // control bytes have no picture
    if (utf8_) {
      g = Glyph{true, wc, ' '};
      continue;
    }
    g.wide = false;
    // Line drawing is tried before the locale's converter, so that a transliteration to plain
    // ASCII cannot take its place.
    if (wc < 0x80) {
      g.narrow = static_cast<chtype>(wc);
    } else if (chtype line = line_drawing(wc)) {
      g.narrow = line;
    } else {
      std::string local = to_locale ? to_locale->convert(byte) : "?";
      // A cell is one column, so a longer transliteration becomes a question mark. The unsigned
      // cast keeps bytes above 0x7F from spreading into the attribute bits of the chtype.
      g.narrow = local.size() == 1 ? static_cast<unsigned char>(local[0]) : '?';
    }
  }
}

// Pairs are made on first use and remembered per attribute. Attribute 0x1F has foreground 15 and
// background 1: white on blue, with 8 added to the white when 16 colours are available.
int CursesBackend::pair_for(Attr attr) {
  if (!has_colors()) return 0;
  if (pairs_[attr] >= 0) return pairs_[attr];
  int fg = attr & 0x0F, bg = attr >> 4;
  short cfg = kCursesColour[fg & 7], cbg = kCursesColour[bg & 7];
  if (colours16_) {
    cfg = static_cast<short>(cfg + (fg & 8));
    cbg = static_cast<short>(cbg + (bg & 8));
  }
  // When curses has no pairs left, the attribute settles for pair 0, the terminal's default
  // colours. That pair is fixed in curses, which is why numbering starts at 1.
  int pair = 0;
  if (next_pair_ < COLOR_PAIRS) {
    pair = next_pair_++;
    init_pair(static_cast<short>(pair), cfg, cbg);
  }
  pairs_[attr] = pair;
  return pair;
}

// With fewer than 16 colours, bold stands in for the bright bit of the foreground: 0x0E becomes
// bold yellow.
unsigned long CursesBackend::attributes_for(Attr attr) {
  chtype extra = 0;
  if ((attr & 0x08) && !colours16_) extra |= A_BOLD;
  return extra;
}

void CursesBackend::draw_cell(int row, int col, const Cell& cell) {
  // On a terminal smaller than the screen the outer cells are skipped; redraw_all offers them
  // again after a resize.
  if (row >= LINES || col >= COLS) return;
  const Glyph& g = glyphs_[cell.ch];
  const int pair = pair_for(cell.attr);
  const attr_t attrs = static_cast<attr_t>(attributes_for(cell.attr));
  if (g.wide) {
    wchar_t text[2] = {g.wc, L'\0'};
    cchar_t cc;
    setcchar(&cc, text, attrs, static_cast<short>(pair), nullptr);
    mvadd_wch(row, col, &cc);
  } else {
    mvaddch(row, col, static_cast<chtype>(g.narrow) | attrs | COLOR_PAIR(pair));
  }
}

void CursesBackend::present(const Screen& screen) {
  if (isendwin()) return;  // the terminal belongs to a command just now
  for (int r = 0; r < Screen::kRows; ++r) {
    for (int c = 0; c < Screen::kCols; ++c) {
      // With shown_ empty, at the first call or after redraw_all, every cell is drawn.
      if (!shown_ || !(shown_->at(r, c) == screen.at(r, c))) draw_cell(r, c, screen.at(r, c));
    }
  }
  shown_ = screen;
  curs_set(screen.cursor_shape() == CursorShape::Hidden ? 0 : 1);
  // Drawing cells moves the curses cursor, so it is placed last, just before the refresh.
  move(screen.cursor_row(), screen.cursor_col());
  refresh();
}

void CursesBackend::redraw_all() {
  if (!shown_) return;
  // A copy, because the reset below destroys the original. Emptying shown_ makes present draw
  // every cell, and clearok makes curses repaint the terminal instead of relying on its own record
  // of it.
  Screen screen = *shown_;
  shown_.reset();
  clearok(curscr, TRUE);
  present(screen);
}

void CursesBackend::bell() { beep(); }

void CursesBackend::mouse_reporting(bool on) {
  mousemask(on ? BUTTON1_CLICKED | BUTTON1_PRESSED : 0, nullptr);
}

void CursesBackend::suspend() {
  // Saves the terminal modes that resume restores, so the two calls belong in pairs.
  def_prog_mode();
  endwin();
}

void CursesBackend::resume() {
  reset_prog_mode();
  redraw_all();
  // Curses counts as ended until a refresh, and present returns at once while it does.
  refresh();
}

std::optional<Key> CursesBackend::character_key(wchar_t wc) {
  if (wc < 0x80) return control_or_ascii_key(wc);
  if (!to_cp850_) return std::nullopt;
  // The converter works on bytes, so the wide character is handed over as its raw memory. For
  // example, U+00E9 comes back as the single byte 0x82.
  std::string wide(reinterpret_cast<const char*>(&wc), sizeof wc);
  std::string byte = to_cp850_->convert(wide);
  // A typed question mark was already handled as ASCII, so one here can only be a replacement.
  if (byte.size() != 1 || byte[0] == '?') return std::nullopt;  // not in the code page
  return Key::character(static_cast<std::uint8_t>(byte[0]));
}

bool open_full_screen(Terminal& terminal, Clock& clock) {
  return open_full_screen_of<CursesBackend>(terminal, clock);
}

std::optional<Key> CursesBackend::read_input(std::optional<Millis> wait) {
  timeout(wait ? static_cast<int>(wait->count()) : -1);
  wint_t wch = 0;
  const int rc = get_wch(&wch);
  if (rc == ERR) {
    // With a limit, nothing came in time; without one, the read failed.
    if (!wait) ++failed_reads_;
    return std::nullopt;
  }
  failed_reads_ = 0;
  if (rc != KEY_CODE_YES) return character_key(static_cast<wchar_t>(wch));
  switch (wch) {
    case KEY_ENTER:
      return Key::of(Key::Kind::Enter);
    case KEY_UP:
      return Key::of(Key::Kind::Up);
    case KEY_DOWN:
      return Key::of(Key::Kind::Down);
    case KEY_LEFT:
      return Key::of(Key::Kind::Left);
    case KEY_RIGHT:
      return Key::of(Key::Kind::Right);
    case KEY_BTAB:
      return Key::of(Key::Kind::ShiftTab);
    case KEY_NPAGE:
      return Key::of(Key::Kind::PageDown);
    case KEY_PPAGE:
      return Key::of(Key::Kind::PageUp);
    case KEY_HOME:
      return Key::of(Key::Kind::Home);
    case KEY_END:
      return Key::of(Key::Kind::End);
    case KEY_BACKSPACE:
      return Key::of(Key::Kind::Backspace);
    case KEY_DC:
      return Key::of(Key::Kind::Delete);
    case KEY_IC:
      return Key::of(Key::Kind::Insert);
    case KEY_RESIZE:
      redraw_all();
      return std::nullopt;
    case KEY_MOUSE: {
      MEVENT event{};
      if (getmouse(&event) != OK) return std::nullopt;
      if (!(event.bstate & (BUTTON1_CLICKED | BUTTON1_PRESSED))) return std::nullopt;
      if (event.y >= Screen::kRows || event.x >= Screen::kCols) return std::nullopt;
      return Key::click(event.y, event.x);
    }
    default:
      return Key::of(Key::Kind::Other);
  }
}

}  // namespace velmo::console
