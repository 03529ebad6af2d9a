// The Windows console back end. Only this file talks to the console API; the rest of the
// console draws on the in-memory screen, copied here a rectangle of changed cells at a time.
//
// The launcher draws on the operator's own screen buffer, in the rows the window shows when
// it starts, after keeping what they held: giving the console back writes them back and
// restores the cursor, the window's place, the input mode and the code pages. (A second
// screen buffer made active would spare the copy, but not every console host shows the
// switch back; writing the cells back shows everywhere.)
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "console/full_screen.h"
#include "console/win32_terminal.h"
#include "platform/stop_signals.h"

namespace velmo::console {

namespace {

// What the operator's console was before the launcher took it.
struct OperatorConsole {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  DWORD input_mode = 0;
  UINT input_code_page = 0;
  UINT output_code_page = 0;
  CONSOLE_SCREEN_BUFFER_INFO buffer{};  // its size, the cursor's place, the window
  CONSOLE_CURSOR_INFO cursor{};
  bool resized = false;  // the buffer was smaller than the screen
  SMALL_RECT kept{};     // the cells drawn over, and what they held
  std::vector<CHAR_INFO> cells;
};

// A console control event runs its handler on a thread of its own, and an exit or a
// terminate cannot be handed the back end: whether the launcher holds the console, and what
// to put back, are the process-wide facts kept here. The events themselves are the
// platform's stop requests (platform/stop_signals.h), which give the console back through
// put_console_back before the process ends. The lock keeps a drawing and the giving
// back from crossing; it is only ever waited on for a while, so an end that comes while the
// drawing thread is stopped half-way still gives the console back.
OperatorConsole g_operator;
std::atomic<bool> g_console_taken{false};
std::timed_mutex g_console_lock;
SHORT g_origin_row = 0;  // the buffer row of the screen's row 0
std::terminate_handler g_previous_terminate = nullptr;

constexpr UINT kCodePage = 850;
constexpr DWORD kInputMode =
    ENABLE_PROCESSED_INPUT |  // Ctrl+C stays a control event, as the interrupt key on POSIX
    ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;

// The input mode with or without mouse clicks: quick edit would take the clicks for itself.
DWORD input_mode(bool mouse, DWORD operator_mode) {
  if (mouse) return kInputMode | ENABLE_MOUSE_INPUT;
  return kInputMode | (operator_mode & ENABLE_QUICK_EDIT_MODE);
}
constexpr DWORD kNormalCursorSize = 25;  // per cent of the cell: the usual underline
constexpr WORD kBlankAttr = 0x07;        // white on black, outside the 25x80 screen

SHORT width_of(const SMALL_RECT& r) { return static_cast<SHORT>(r.Right - r.Left + 1); }
SHORT height_of(const SMALL_RECT& r) { return static_cast<SHORT>(r.Bottom - r.Top + 1); }

// Cells of the buffer, a row at a time: one call for a large window may be refused.
void copy_cells(HANDLE output, const SMALL_RECT& rect, std::vector<CHAR_INFO>& cells, bool write) {
  const SHORT cols = width_of(rect);
  if (!write) cells.assign(static_cast<std::size_t>(cols) * height_of(rect), CHAR_INFO{});
  for (SHORT r = 0; r < height_of(rect); ++r) {
    SMALL_RECT row{rect.Left, static_cast<SHORT>(rect.Top + r), rect.Right,
                   static_cast<SHORT>(rect.Top + r)};
    CHAR_INFO* first = cells.data() + static_cast<std::size_t>(r) * cols;
    if (write) {
      WriteConsoleOutputW(output, first, COORD{cols, 1}, COORD{0, 0}, &row);
    } else {
      ReadConsoleOutputW(output, first, COORD{cols, 1}, COORD{0, 0}, &row);
    }
  }
}

void put_console_back() {
  // Under the lock, so that a second caller (an exit beside a control event) returns only once
  // the console is back.
  std::unique_lock lock(g_console_lock, std::defer_lock);
  (void)lock.try_lock_for(std::chrono::seconds(1));
  if (!g_console_taken.exchange(false)) return;
  const OperatorConsole& o = g_operator;
  copy_cells(o.output, o.kept, g_operator.cells, true);
  if (o.resized) SetConsoleScreenBufferSize(o.output, o.buffer.dwSize);
  SetConsoleWindowInfo(o.output, TRUE, &o.buffer.srWindow);
  SetConsoleCursorInfo(o.output, &o.cursor);
  SetConsoleCursorPosition(o.output, o.buffer.dwCursorPosition);
  SetConsoleMode(o.input, o.input_mode);
  SetConsoleCP(o.input_code_page);
  SetConsoleOutputCP(o.output_code_page);
}

[[noreturn]] void put_back_and_terminate() {
  put_console_back();
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

// The picture of each CP850 byte; control bytes have none and show as blanks.
const std::array<wchar_t, 256>& glyphs() {
  static const std::array<wchar_t, 256> table = [] {
    std::array<wchar_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      wchar_t wc = L' ';
      if (MultiByteToWideChar(kCodePage, 0, &byte, 1, &wc, 1) != 1) wc = L'?';
      if (wc < 0x20 || wc == 0x7F) wc = L' ';
      t[b] = wc;
    }
    return t;
  }();
  return table;
}

std::optional<Key> character_key(wchar_t wc) {
  if (wc < 0x80) return control_or_ascii_key(wc);
  char byte = 0;
  BOOL lossy = FALSE;
  if (WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, &wc, 1, &byte, 1, nullptr, &lossy) !=
          1 ||
      lossy) {
    return std::nullopt;  // not in the code page
  }
  return Key::character(static_cast<std::uint8_t>(byte));
}

std::optional<Key> key_of(const KEY_EVENT_RECORD& event) {
  const WORD vk = event.wVirtualKeyCode;
  const wchar_t wc = event.uChar.UnicodeChar;
  if (!event.bKeyDown) {
    // A character typed as Alt and its number on the keypad comes when Alt is let go.
    if (vk == VK_MENU && wc != 0) return character_key(wc);
    return std::nullopt;
  }
  const DWORD state = event.dwControlKeyState;
  switch (vk) {
    case VK_RETURN:
      return Key::of(Key::Kind::Enter);
    case VK_ESCAPE:
      return Key::of(Key::Kind::Esc);
    case VK_TAB:
      return Key::of(state & SHIFT_PRESSED ? Key::Kind::ShiftTab : Key::Kind::Tab);
    case VK_BACK:
      return Key::of(Key::Kind::Backspace);
    case VK_UP:
      return Key::of(Key::Kind::Up);
    case VK_DOWN:
      return Key::of(Key::Kind::Down);
    case VK_LEFT:
      return Key::of(Key::Kind::Left);
    case VK_RIGHT:
      return Key::of(Key::Kind::Right);
    case VK_NEXT:
      return Key::of(Key::Kind::PageDown);
    case VK_PRIOR:
      return Key::of(Key::Kind::PageUp);
    case VK_HOME:
      return Key::of(Key::Kind::Home);
    case VK_END:
      return Key::of(Key::Kind::End);
    case VK_DELETE:
      return Key::of(Key::Kind::Delete);
    case VK_INSERT:
      return Key::of(Key::Kind::Insert);
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return std::nullopt;  // a modifier pressed alone is no key yet
    default:
      break;
  }
  if (wc == 0) return Key::of(Key::Kind::Other);  // function keys and the like
  // Alt with a character is a command, not typing; AltGr (right Alt with left Ctrl) types.
  const bool alt_gr = (state & RIGHT_ALT_PRESSED) && (state & LEFT_CTRL_PRESSED);
  if ((state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) && !alt_gr) {
    return Key::of(Key::Kind::Other);
  }
  return character_key(wc);
}

}  // namespace

std::unique_ptr<Win32Backend> Win32Backend::open() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD input_mode = 0, output_mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleMode(input, &input_mode) || !GetConsoleMode(output, &output_mode) ||
      !GetConsoleScreenBufferInfo(output, &info)) {
    return nullptr;
  }
  std::unique_ptr<Win32Backend> backend(new Win32Backend());
  backend->output_ = output;
  backend->input_ = input;
  backend->take_console();

  platform::catch_stop_signals();
  platform::set_terminal_restorer(put_console_back);
  g_previous_terminate = std::set_terminate(put_back_and_terminate);
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(put_console_back);
    at_exit_registered = true;
  }
  return backend;
}

Win32Backend::~Win32Backend() {
  put_console_back();
  platform::set_terminal_restorer(nullptr);
  std::set_terminate(g_previous_terminate);
}

void Win32Backend::take_console() {
  HANDLE output = static_cast<HANDLE>(output_);
  HANDLE input = static_cast<HANDLE>(input_);
  OperatorConsole o;
  o.input = input;
  o.output = output;
  GetConsoleMode(input, &o.input_mode);
  o.input_code_page = GetConsoleCP();
  o.output_code_page = GetConsoleOutputCP();
  GetConsoleScreenBufferInfo(output, &o.buffer);
  GetConsoleCursorInfo(output, &o.cursor);

  // A buffer smaller than the screen grows to hold it while the launcher runs.
  COORD size = o.buffer.dwSize;
  if (size.X < Screen::kCols || size.Y < Screen::kRows) {
    size = COORD{std::max<SHORT>(size.X, Screen::kCols), std::max<SHORT>(size.Y, Screen::kRows)};
    o.resized = SetConsoleScreenBufferSize(output, size) != 0;
    if (!o.resized) size = o.buffer.dwSize;
  }
  // The screen starts at the window's top row (earlier when the buffer ends too soon) and
  // covers the whole window, which is blanked beyond the screen's 25x80 cells.
  const SMALL_RECT window = o.buffer.srWindow;
  g_origin_row =
      static_cast<SHORT>(std::clamp<int>(window.Top, 0, std::max<int>(0, size.Y - Screen::kRows)));
  o.kept = SMALL_RECT{
      0, g_origin_row,
      static_cast<SHORT>(std::min<int>(std::max<int>(window.Right, Screen::kCols - 1), size.X - 1)),
      static_cast<SHORT>(std::min<int>(
          g_origin_row + std::max<int>(height_of(window), Screen::kRows) - 1, size.Y - 1))};
  copy_cells(output, o.kept, o.cells, false);

  {
    std::lock_guard lock(g_console_lock);
    g_operator = std::move(o);
    g_console_taken = true;
  }
  SetConsoleCP(kCodePage);
  SetConsoleOutputCP(kCodePage);
  SetConsoleMode(input, input_mode(mouse_, g_operator.input_mode));
  const SMALL_RECT& kept = g_operator.kept;
  DWORD written = 0;
  for (SHORT r = kept.Top; r <= kept.Bottom; ++r) {
    FillConsoleOutputCharacterW(output, L' ', static_cast<DWORD>(width_of(kept)), COORD{0, r},
                                &written);
    FillConsoleOutputAttribute(output, kBlankAttr, static_cast<DWORD>(width_of(kept)), COORD{0, r},
                               &written);
  }
  if (window.Top != g_origin_row) {
    const SMALL_RECT shown{window.Left, g_origin_row, window.Right,
                           static_cast<SHORT>(g_origin_row + height_of(window) - 1)};
    SetConsoleWindowInfo(output, TRUE, &shown);
  }
  stale_ = true;
}

void Win32Backend::present(const Screen& screen) {
  if (suspended_) return;  // the console belongs to a command just now
  // The smallest rectangle that holds every cell that changed.
  int top = Screen::kRows, left = Screen::kCols, bottom = -1, right = -1;
  for (int r = 0; r < Screen::kRows; ++r) {
    for (int c = 0; c < Screen::kCols; ++c) {
      if (!stale_ && shown_ && shown_->at(r, c) == screen.at(r, c)) continue;
      top = std::min(top, r);
      bottom = std::max(bottom, r);
      left = std::min(left, c);
      right = std::max(right, c);
    }
  }
  std::unique_lock lock(g_console_lock, std::defer_lock);
  if (!lock.try_lock_for(std::chrono::seconds(1)) || !g_console_taken) return;
  HANDLE output = static_cast<HANDLE>(output_);
  if (bottom >= 0) {
    const int rows = bottom - top + 1, cols = right - left + 1;
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(rows * cols));
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        const Cell& cell = screen.at(top + r, left + c);
        CHAR_INFO& out = cells[static_cast<std::size_t>(r * cols + c)];
        out.Char.UnicodeChar = glyphs()[cell.ch];
        out.Attributes = cell.attr;  // the PC attribute is the console's own
      }
    }
    SMALL_RECT region{static_cast<SHORT>(left), static_cast<SHORT>(g_origin_row + top),
                      static_cast<SHORT>(right), static_cast<SHORT>(g_origin_row + bottom)};
    WriteConsoleOutputW(output, cells.data(),
                        COORD{static_cast<SHORT>(cols), static_cast<SHORT>(rows)}, COORD{0, 0},
                        &region);
  }
  shown_ = screen;
  stale_ = false;
  const CONSOLE_CURSOR_INFO cursor{kNormalCursorSize, screen.cursor_shape() != CursorShape::Hidden};
  SetConsoleCursorInfo(output, &cursor);
  SetConsoleCursorPosition(output, COORD{static_cast<SHORT>(screen.cursor_col()),
                                         static_cast<SHORT>(g_origin_row + screen.cursor_row())});
}

void Win32Backend::redraw_all() {
  stale_ = true;
  if (shown_) present(Screen(*shown_));
}

void Win32Backend::bell() { tone(700, Millis(165)); }

void Win32Backend::tone(int hz, Millis duration) {
  // Beep plays the whole tone before it returns; the caller waits the duration out anyway,
  // so it plays beside the run instead of doubling the wait.
  const DWORD frequency = static_cast<DWORD>(std::clamp(hz, 37, 32767));
  const DWORD ms = static_cast<DWORD>(std::max<long long>(duration.count(), 0));
  std::thread([frequency, ms] { Beep(frequency, ms); }).detach();
}

void Win32Backend::suspend() {
  if (suspended_) return;
  suspended_ = true;
  put_console_back();
}

void Win32Backend::resume() {
  if (!suspended_) return;
  suspended_ = false;
  take_console();
  redraw_all();
}

void Win32Backend::mouse_reporting(bool on) {
  mouse_ = on;
  if (!suspended_)
    SetConsoleMode(static_cast<HANDLE>(input_), input_mode(on, g_operator.input_mode));
}

void Win32Backend::translate_input() {
  HANDLE input = static_cast<HANDLE>(input_);
  DWORD waiting = 0;
  if (!GetNumberOfConsoleInputEvents(input, &waiting) || waiting == 0) return;
  std::array<INPUT_RECORD, 64> records{};
  DWORD got = 0;
  if (!ReadConsoleInputW(input, records.data(),
                         std::min<DWORD>(waiting, static_cast<DWORD>(records.size())), &got)) {
    ++failed_reads_;
    return;
  }
  failed_reads_ = 0;
  for (DWORD i = 0; i < got; ++i) {
    const INPUT_RECORD& record = records[i];
    switch (record.EventType) {
      case KEY_EVENT: {
        const auto key = key_of(record.Event.KeyEvent);
        if (!key) break;
        const WORD repeat = std::max<WORD>(record.Event.KeyEvent.wRepeatCount, 1);
        for (WORD n = 0; n < repeat; ++n) pending_.push_back(*key);
        break;
      }
      case MOUSE_EVENT: {
        const MOUSE_EVENT_RECORD& mouse = record.Event.MouseEvent;
        const bool press = mouse.dwEventFlags == 0 || mouse.dwEventFlags == DOUBLE_CLICK;
        if (!press || !(mouse.dwButtonState & FROM_LEFT_1ST_BUTTON_PRESSED)) break;
        const int row = mouse.dwMousePosition.Y - g_origin_row, col = mouse.dwMousePosition.X;
        if (row >= 0 && row < Screen::kRows && col < Screen::kCols)
          pending_.push_back(Key::click(row, col));
        break;
      }
      case WINDOW_BUFFER_SIZE_EVENT:
        redraw_all();
        break;
      default:
        break;
    }
  }
}

bool open_full_screen(Terminal& terminal, Clock& clock) {
  return open_full_screen_of<Win32Backend>(terminal, clock);
}

std::optional<Key> Win32Backend::read_input(std::optional<Millis> wait) {
  if (pending_.empty()) {
    // A stop ends the wait as well as a key does.
    const HANDLE wakers[] = {static_cast<HANDLE>(input_),
                             static_cast<HANDLE>(platform::stop_noted_event())};
    const DWORD woke = WaitForMultipleObjects(wakers[1] != nullptr ? 2 : 1, wakers, FALSE,
                                              wait ? static_cast<DWORD>(wait->count()) : INFINITE);
    if (woke == WAIT_OBJECT_0) {
      translate_input();
    } else if (woke != WAIT_OBJECT_0 + 1 && woke != WAIT_TIMEOUT) {
      ++failed_reads_;
    }
  }
  if (pending_.empty()) {
    if (failed_reads_ > 0) Sleep(10);
    return std::nullopt;
  }
  const Key key = pending_.front();
  pending_.erase(pending_.begin());
  return key;
}

}  // namespace velmo::console
