// The entry form: moving between entries, editing the one under the cursor, running checks
// and conditions, and the keys that end or abandon the form.
#include "console/form.h"

#include <algorithm>
#include <optional>

namespace velmo::console {

// The returned reference holds because a deque does not move its elements when it grows at the
// end. Only the address of value is kept, so the caller's string must outlive the form.
FormEntry& Form::add(int row, int col, std::string prompt, std::string& value) {
  FormEntry entry;
  entry.row = row;
  entry.col = col;
  entry.prompt = std::move(prompt);
  entry.value = &value;
  entries_.push_back(std::move(entry));
  return entries_.back();
}

std::size_t Form::room(const FormEntry& entry) const {
  int last = last_col_;
  // A blank is kept before the next prompt on the row, so a value never runs into it.
  for (const auto& other : entries_) {
    // A four-letter prompt at column 5 puts its entry at column 10. With the next prompt at column
    // 40, last becomes 38, which leaves 29 columns and a blank at 39.
    if (other.row == entry.row && other.col > entry.col) last = std::min(last, other.col - 2);
  }
  const int columns = last - entry.entry_col() + 1;
  return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

void Form::draw_entry(std::size_t index, const std::string& text, Attr attr, std::size_t from) {
  const FormEntry& entry = entries_[index];
  // The test keeps substr from throwing when the window starts past the end of the text.
  const std::string visible = from < text.size() ? text.substr(from, room(entry)) : std::string();
  const std::string shown = entry.masked ? std::string(visible.size(), ' ') : visible;
  con_.screen.write(entry.row, entry.entry_col(), shown, attr);
  // A value that shrank since it was drawn leaves no trace of its old end.
  const int width = static_cast<int>(shown.size());
  // Relies on drawn_width_ having a slot for each entry, which draw sets up before anything is
  // drawn here.
  if (drawn_width_[index] > width) {
    con_.screen.fill(entry.row, entry.entry_col() + width, entry.row,
                     entry.entry_col() + drawn_width_[index] - 1, standard_);
  }
  drawn_width_[index] = width;
}

void Form::follow_cursor() {
  const std::size_t width = buffer_.size();
  // After the last character is typed pos_ equals the width, so the cursor is held on the last
  // character.
  const std::size_t cursor = width == 0 ? 0 : std::min(pos_, width - 1);
  const std::size_t columns = std::max<std::size_t>(room(entries_[current_]), 1);
  if (cursor < shown_from_) shown_from_ = cursor;
  // In a room of 10 columns, a cursor at 12 moves the start to 3, showing characters 3 to 12. The
  // minimum of one column above keeps the start from passing the cursor.
  if (cursor >= shown_from_ + columns) shown_from_ = cursor - columns + 1;
}

void Form::draw_all() {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // The edited entry is drawn from the buffer, as its string is not updated until the cursor
    // leaves. The others are redrawn too, because a check may have changed them.
    if (editing_ && i == current_) {
      follow_cursor();
      draw_entry(i, buffer_, enhanced_, shown_from_);
    } else {
      draw_entry(i, *entries_[i].value, standard_);
    }
  }
}

void Form::draw() {
  standard_ = con_.screen.standard();
  drawn_width_.resize(entries_.size(), 0);
  for (const auto& entry : entries_)
    con_.screen.write(entry.row, entry.col, entry.prompt, standard_);
  const bool was_editing = editing_;
  // Switched off for the moment so that the current entry is drawn in the standard colour as well.
  editing_ = false;
  draw_all();
  editing_ = was_editing;
}

Key Form::next_key() {
  if (!pending_.empty()) {
    Key key = pending_.front();
    pending_.pop_front();
    return key;
  }
  while (true) {
    // A read that gives nothing is not a key, so it is tried again.
    if (auto key = con_.read_key()) return *key;
  }
}

bool Form::arrive(long candidate, Move move, const Key& key, std::size_t& landed) {
  // The candidate is signed so that stepping back from entry 0 gives -1 and ends the loop. landed
  // is written only on success.
  const long step = move == Move::Next ? 1 : -1;
  for (; candidate >= 0 && candidate < static_cast<long>(entries_.size()); candidate += step) {
    FormEntry& entry = entries_[static_cast<std::size_t>(candidate)];
    if (!entry.condition) {
      landed = static_cast<std::size_t>(candidate);
      return true;
    }
    EntryArrival arrival(key);
    const bool allowed = entry.condition(arrival);
    // Keys pressed by a condition are queued even when it passes the entry by, and go to wherever
    // the cursor lands.
    pending_.insert(pending_.end(), arrival.pressed().begin(), arrival.pressed().end());
    if (allowed) {
      landed = static_cast<std::size_t>(candidate);
      return true;
    }
  }
  return false;
}

void Form::enter(std::size_t index) {
  current_ = index;
  // Editing works on a copy, so Esc drops what was typed since the cursor entered.
  buffer_ = *entries_[index].value;
  pos_ = 0;
  shown_from_ = 0;
  typed_ = false;
  editing_ = true;
  draw_all();
}

void Form::refuse() {
  if (con_.env.bell) con_.tone(700, 3);
}

FormResult Form::finish(FormResult result) {
  editing_ = false;
  // With editing off, this shows the callers' strings, so after Esc the entry shows its stored
  // value again.
  draw_all();
  return result;
}

Form::KeyOutcome Form::take_key(const Key& key) {
  const FormEntry& entry = entries_[current_];
  const std::size_t width = buffer_.size();
  KeyOutcome out;
  switch (key.kind) {
    case Key::Kind::Esc:
      out.abandon = con_.env.esc_in_forms;
      break;
    case Key::Kind::Enter:
      out.leave = Move::Next;
      out.ends_past_last = true;
      break;
    case Key::Kind::Down:
      if (current_ + 1 < entries_.size()) out.leave = Move::Next;
      break;
    case Key::Kind::Up:
      if (current_ > 0) out.leave = Move::Previous;
      break;
    case Key::Kind::PageDown:
      out.end_form = true;
      break;
    case Key::Kind::Left:
      if (pos_ > 0) --pos_;
      break;
    case Key::Kind::Right:
      if (pos_ + 1 < width) ++pos_;
      break;
    case Key::Kind::Home:
      pos_ = 0;
      break;
    case Key::Kind::End: {
      auto last = buffer_.find_last_not_of(' ');
      pos_ = last == std::string::npos ? 0 : std::min(last + 1, width == 0 ? 0 : width - 1);
      break;
    }
    case Key::Kind::Backspace:
      if (pos_ > 0) {
        --pos_;
        buffer_.erase(pos_, 1);
        buffer_ += ' ';
      }
      break;
    case Key::Kind::Delete:
      if (pos_ < width) {
        buffer_.erase(pos_, 1);
        buffer_ += ' ';
      }
      break;
    case Key::Kind::Char: {
      if (key.ch < 0x20 || key.ch == 0x7F || width == 0) break;
      if (entry.masked && !typed_) {
        buffer_.assign(width, ' ');
        pos_ = 0;
      }
      typed_ = true;
      if (pos_ >= width) {
        refuse();  // filled, and the environment wants Enter to confirm it
        break;
      }
      char c = static_cast<char>(key.ch);
      if (width == 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      buffer_[pos_++] = c;
      if (pos_ == width) {
        if (con_.env.confirm) {
          refuse();
        } else {
          out.leave = Move::Next;
          out.ends_past_last = true;
        }
      }
      break;
    }
    default:
      break;
  }
  return out;
}

FormResult Form::run() {
  draw();
  enhanced_ = con_.env.intensity ? con_.screen.enhanced() : standard_;
  pending_.clear();
  editing_ = false;
  current_ = 0;

  std::size_t first = 0;
  if (!arrive(0, Move::Next, Key::of(Key::Kind::Other), first)) return finish(FormResult::Ended);
  enter(first);

  while (true) {
    const FormEntry& entry = entries_[current_];
    const std::size_t width = buffer_.size();
    const std::size_t cursor = width == 0 ? 0 : std::min(pos_, width - 1);
    con_.screen.set_cursor(entry.row, entry.entry_col() + static_cast<int>(cursor - shown_from_));
    const Key key = next_key();

    const KeyOutcome outcome = take_key(key);
    if (outcome.abandon) return finish(FormResult::Abandoned);
    if (!outcome.leave && !outcome.end_form) {
      draw_all();
      continue;
    }

    FormEntry& left = entries_[current_];
    *left.value = buffer_;
    if (left.check && !left.check(*left.value)) {
      refuse();
      enter(current_);  // the value as the check left it, the cursor at its start
      continue;
    }
    if (outcome.end_form) return finish(FormResult::Ended);

    const long from = static_cast<long>(current_);
    std::size_t landed = current_;
    const Move leave = *outcome.leave;
    if (arrive(leave == Move::Next ? from + 1 : from - 1, leave, key, landed)) {
      enter(landed);
    } else if (leave == Move::Next && outcome.ends_past_last) {
      return finish(FormResult::Ended);
    } else {
      enter(current_);  // nothing to enter that way: the cursor stays
    }
  }
}

}  // namespace velmo::console
