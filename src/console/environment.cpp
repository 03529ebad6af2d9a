// Dates as the run stores them (eight digits) and as the operator types them (the
// environment's date format).
#include "console/environment.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace velmo::console {

namespace {

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

Date valid_or_empty(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return {};
  int last = kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0);
  if (day > last) return {};
  return Date{year, month, day};
}

}  // namespace

std::string Date::dtos() const {
  if (empty()) return std::string(8, ' ');
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  return text;
}

Date date_from_dtos(std::string_view text) {
  if (text.size() != 8) return {};
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return {};
  }
  auto number = [&](std::size_t from, std::size_t count) {
    int n = 0;
    for (std::size_t i = from; i < from + count; ++i) n = n * 10 + (text[i] - '0');
    return n;
  };
  return valid_or_empty(number(0, 4), number(4, 2), number(6, 2));
}

Date date_from_text(const Environment& env, std::string_view text) {
  // The order of day, month and year comes from the format; the numbers are the digit
  // groups of the text, whatever separates them.
  std::string order;
  bool short_year = true;
  for (std::size_t i = 0; i < env.date_format.size(); ++i) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(env.date_format[i])));
    if (c != 'd' && c != 'm' && c != 'y') continue;
    if (order.empty() || order.back() != c) {
      order += c;
    } else if (c == 'y') {
      std::size_t run = 1;
      while (i >= run && std::tolower(static_cast<unsigned char>(env.date_format[i - run])) == 'y')
        ++run;
      if (run > 2) short_year = false;
    }
  }
  if (order.size() != 3) return {};

  std::vector<std::string> groups;
  std::string group;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      group += c;
    } else if (!group.empty()) {
      groups.push_back(group);
      group.clear();
    }
  }
  if (!group.empty()) groups.push_back(group);
  if (groups.size() != 3) return {};

  int day = 0, month = 0, year = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (groups[i].size() > 4) return {};
    int n = std::stoi(groups[i]);
    if (order[i] == 'd') day = n;
    if (order[i] == 'm') month = n;
    if (order[i] == 'y') {
      year = n;
      // A two-digit year in a two-digit format belongs to the twentieth century.
      if (short_year && groups[i].size() <= 2) year += 1900;
    }
  }
  return valid_or_empty(year, month, day);
}

}  // namespace velmo::console
