// Conversions of field values between the caller and the database.
#include "data/sqldriver/values.h"

#include <algorithm>

namespace velmo::sqldriver {
namespace {

// True for empty text as well, so to_param turns an empty date into NULL just like a blank one.
bool all_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

// Empty text fails here, so decimal_text tests for an empty whole or fraction itself.
bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

// Works on the digits as text, so no binary floating point touches the value and its length is not
// bound by a numeric type.
std::string decimal_text(std::string_view number, int decimals) {
  std::string_view text = trimmed(number);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  std::string whole(text.substr(0, point));
  std::string fraction(point == std::string_view::npos ? "" : text.substr(point + 1));
  // One side of the point may be missing: ".5" and "5." pass, "." does not. A second point or sign
  // ends up in one of the parts and fails the digit test.
  if ((whole.empty() && fraction.empty()) || (!whole.empty() && !all_digits(whole)) ||
      (!fraction.empty() && !all_digits(fraction)))
    throw BadValue("not a number: \"" + std::string(number) + "\"");
  if (whole.empty()) whole = "0";

  const auto places = static_cast<std::size_t>(decimals);
  // Only the first dropped digit decides, and it must be read before the resize cuts it off: with
  // 2 decimals "0.1249" gives "0.12".
  const bool round_up = fraction.size() > places && fraction[places] >= '5';
  fraction.resize(places, '0');
  std::string digits = whole + fraction;
  // The carry runs leftwards through the nines, across the place of the point. "9.996" with 2
  // decimals is "999" here, becomes "000", then gets a leading 1: "1000", split below into
  // "10.00".
  if (round_up) {
    std::size_t i = digits.size();
    while (i > 0) {
      --i;
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        break;
      }
      if (i == 0) digits.insert(digits.begin(), '1');
    }
  }
  std::string int_part = digits.substr(0, digits.size() - places);
  const std::string frac_part = digits.substr(digits.size() - places);
  // Leading zeros go but the last digit stays: "007" gives "7", "000" gives "0".
  int_part.erase(0, std::min(int_part.find_first_not_of('0'), int_part.size() - 1));
  if (int_part.empty()) int_part = "0";
  // Tested after rounding, so "-0.004" with 2 decimals comes out as "0.00" without a sign.
  const bool zero = int_part == "0" && std::all_of(frac_part.begin(), frac_part.end(),
                                                   [](char c) { return c == '0'; });
  std::string out = (negative && !zero ? "-" : "") + int_part;
  if (places > 0) out += "." + frac_part;
  return out;
}

std::string blank_value(const FieldDef& field) {
  switch (field.type) {
    case 'C':
      return std::string(static_cast<std::size_t>(field.width), ' ');
    case 'D':
      return std::string(8, ' ');
    case 'N':
      return decimal_text("0", field.decimals);
    default:
      return {};
  }
}

std::string normalise(const FieldDef& field, std::string_view value) {
  switch (field.type) {
    case 'C': {
      // Text longer than the width is cut without an error; shorter text is padded by the resize.
      std::string out(value.substr(0, static_cast<std::size_t>(field.width)));
      out.resize(static_cast<std::size_t>(field.width), ' ');
      return out;
    }
    case 'D':
      if (value.empty() || all_blank(value)) return std::string(8, ' ');
      if (value.size() != 8 || !all_digits(value))
        throw BadValue("not a date (YYYYMMDD): \"" + std::string(value) + "\"");
      return std::string(value);
    case 'N':
      if (trimmed(value).empty()) return blank_value(field);
      return decimal_text(value, field.decimals);
    default:
      return std::string(value);
  }
}

Param to_param(const FieldDef& field, const std::string& value) {
  switch (field.type) {
    case 'D':
      if (all_blank(value)) return Param::null();
      // Relies on the 8 digits normalise guarantees: "20240131" becomes "2024-01-31".
      return Param::text(value.substr(0, 4) + "-" + value.substr(4, 2) + "-" + value.substr(6, 2));
    case 'N':
      return Param::text(value);
    default:
      return Param::bytes(value);
  }
}

std::string from_database(const FieldDef& field, const std::optional<std::string>& value) {
  if (!value) return blank_value(field);
  // Pads again to the full width, in case the text read is shorter.
  if (field.type == 'C') return normalise(field, *value);
  return *value;
}

}  // namespace velmo::sqldriver
