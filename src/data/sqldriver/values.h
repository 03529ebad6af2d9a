// Field values between the caller's form (what get() gives and put() takes) and the
// database's: "C" the bytes padded with blanks to the width, "D" "YYYYMMDD" or 8 blanks
// (NULL in the database), "M" any bytes, "N" the number as text with its decimals.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/sqldriver/engine.h"
#include "data/sqldriver/types.h"

namespace velmo::sqldriver {

// A value that put() cannot store in the field.
class BadValue : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

std::string blank_value(const FieldDef& field);
// What put(value) leaves in the field, as get() will give it. Throws BadValue.
std::string normalise(const FieldDef& field, std::string_view value);
// A normalised value as a statement parameter.
Param to_param(const FieldDef& field, const std::string& value);
// A value read from the database in the caller's form.
std::string from_database(const FieldDef& field, const std::optional<std::string>& value);
// "12.5" with 2 decimals gives "12.50"; halves round away from zero. Throws BadValue.
std::string decimal_text(std::string_view number, int decimals);

}  // namespace velmo::sqldriver
