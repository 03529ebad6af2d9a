// The run-time environment that start-up fixes for the whole run and that the screen, the
// entry form, date conversion and the table layer read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmo::console {

struct Environment {
  bool console_output = true;
  bool deleted_hidden = false;
  bool menu_wrap = false;
  bool intensity = true;
  bool esc_in_forms = true;
  bool scoreboard = true;
  bool bell = true;
  bool exact_compare = false;
  bool output_to_screen = true;
  bool printer = false;
  bool confirm = true;
  int decimals = 2;
  std::string date_format = "mm/dd/yy";
  bool delimiters = false;
};

// A calendar date; the empty date has year 0.
struct Date {
  int year = 0, month = 0, day = 0;
  bool empty() const { return year == 0; }
  // Eight digits year, month, day; eight blanks for the empty date.
  std::string dtos() const;
  bool operator==(const Date&) const = default;
};

// A date from "YYYYMMDD"; anything that is not a valid date gives the empty date.
Date date_from_dtos(std::string_view text);
// A date typed in the environment's date format ("dd/mm/yyyy" after start-up).
Date date_from_text(const Environment& env, std::string_view text);

}  // namespace velmo::console
