// The entry form: prompts and entries placed on the screen, edited one at a time with the
// cursor keys, each entry with an optional check (run when it is left) and condition (run
// when the cursor is about to enter it). Values are the caller's strings, bound by reference.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"

namespace velmo::console {

// What a condition is told when the cursor is about to enter its entry, and how it can move
// the cursor on: keys it presses are handled, in order, before any key of the operator.
class EntryArrival {
 public:
  explicit EntryArrival(Key key) : key_(key) {}
  // The key that moved the cursor: Enter, Down, Up, the character that filled the entry
  // before, or Key::Kind::Other for the first entry of the form.
  const Key& key() const { return key_; }
  bool arrived_with(Key::Kind kind) const { return key_.is(kind); }
  // As if the operator pressed `kind` `times` times once the cursor is in the entry.
  void press(Key::Kind kind, int times = 1) {
    pressed_.insert(pressed_.end(), times, Key::of(kind));
  }
  const std::vector<Key>& pressed() const { return pressed_; }

 private:
  Key key_;
  std::vector<Key> pressed_;
};

struct FormEntry {
  int row = 0;
  int col = 0;         // where the prompt starts
  std::string prompt;  // the entry starts one column after its end (at `col` when empty)
  std::string* value = nullptr;
  // Typed characters are never shown; the entry shows blanks. Since the operator cannot see
  // what an overtype would keep, the first character typed after the cursor enters replaces
  // the whole value.
  bool masked = false;
  // Run with the entry's value when the entry is left by any key but Esc; false keeps the
  // cursor in the entry. It may change any value the form shows and show a footer notice.
  std::function<bool(std::string& value)> check;
  // Run when the cursor is about to enter; false passes the entry by in the direction of travel.
  std::function<bool(EntryArrival& arrival)> condition;

  int entry_col() const { return prompt.empty() ? col : col + static_cast<int>(prompt.size()) + 1; }
};

enum class FormResult {
  Ended,      // Enter on the last entry, Page Down, or a fill of the last entry
  Abandoned,  // Esc
};

class Form {
 public:
  explicit Form(Console& con) : con_(con) {}

  // The returned entry stays valid while the form lives; set its check, condition or mask on it.
  FormEntry& add(int row, int col, std::string prompt, std::string& value);
  std::deque<FormEntry>& entries() { return entries_; }

  // No entry is drawn right of `col` (a frame's side stands there), nor up to the next prompt
  // on its row: an entry wider than the room left shows a window of its value that follows
  // the cursor.
  void set_last_column(int col) { last_col_ = col; }

  // Draws every prompt and entry in the standard colour of the current colour.
  void draw();
  // Edits from the first entry until the form is ended or abandoned. The entry being edited
  // is shown in the enhanced colour. An entry is as wide as its value when the cursor enters;
  // typing overwrites; a one-character entry turns letters to upper case.
  FormResult run();
  // The entry the cursor was on when the form finished.
  std::size_t current() const { return current_; }

 private:
  enum class Move { Next, Previous };
  // What a key asks of the form beside editing the entry: to leave the entry one way, where
  // Enter or a filled entry ends the form when there is no entry after (`ends_past_last`); to
  // end the form wherever the cursor is (Page Down); or to abandon it (Esc).
  struct KeyOutcome {
    std::optional<Move> leave;
    bool ends_past_last = false;
    bool end_form = false;
    bool abandon = false;
  };
  // Edits the entry as `key` says, and tells what more it asks.
  KeyOutcome take_key(const Key& key);
  void draw_entry(std::size_t index, const std::string& text, Attr attr, std::size_t from = 0);
  // Columns the entry may use before the last column.
  std::size_t room(const FormEntry& entry) const;
  // Moves the window of the entry being edited so that the cursor stays inside it.
  void follow_cursor();
  void draw_all();
  Key next_key();
  // Finds the first entry from `candidate` on, going `move`, whose condition lets the cursor
  // in; false when the cursor would run off the form.
  bool arrive(long candidate, Move move, const Key& key, std::size_t& landed);
  void enter(std::size_t index);
  void refuse();
  FormResult finish(FormResult result);

  Console& con_;
  std::deque<FormEntry> entries_;
  std::vector<int> drawn_width_;
  std::deque<Key> pending_;
  std::size_t current_ = 0;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t shown_from_ = 0;  // first character of the edited value shown
  bool typed_ = false;          // a character was typed since the cursor entered
  bool editing_ = false;
  int last_col_ = Screen::kCols - 1;
  Attr standard_ = 0, enhanced_ = 0;
};

}  // namespace velmo::console
