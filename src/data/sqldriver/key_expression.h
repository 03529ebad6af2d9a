// Index keys in the product's expression language: parsing them into a tree, computing a
// record's key in the client, and turning a key into SQL that gives the very same bytes on
// the server, so that an index over that SQL orders the table as the key says. One source
// each: key_parse.cpp, key_evaluate.cpp, key_sql.cpp (the pieces of SQL are the dialects').
//
// The language: field names in any case; "+" joins texts; DTOS(date); STR and
// STRZERO(number[, width[, decimals]]); DESCEND(value); UPPER(text); LEFT(text, n); RECNO().
// Function names in any case. Every key is a text of fixed width (see width()).
//
// Choices worth knowing:
// - STR/STRZERO: width 10 and 0 decimals when absent; halves round away from zero; a number
//   that does not fit the width gives the width in asterisks. STRZERO of a negative number
//   puts the sign first and zeros after it ("-0005"), so negatives order before positives
//   (among themselves they order by the digits, as a text key does).
// - A date field joined with "+" stands for its DTOS text.
// - Numeric fields and RECNO() must go through STR or STRZERO (between numbers "+" would be
//   a sum); memo fields have no fixed width and are refused in keys.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/sqldriver/types.h"

namespace velmo::sqldriver {

class SqlDialect;

// A key the language cannot express, or that does not fit the table's fields.
class KeyExpressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct KeyNode;

class KeyExpression {
 public:
  // Throws KeyExpressionError saying what is wrong and where.
  static KeyExpression parse(std::string_view text);

  const std::string& text() const { return text_; }
  // The fields the key reads, upper case, each once, in order of first use.
  std::vector<std::string> fields() const;

  // The key of one record. `field` (called with upper-case names) gives a field's value in
  // the driver's stored form: "C" the bytes padded to the width, "D" "YYYYMMDD" or 8 blanks,
  // "N" the number as text ("12.50", "-3"). Throws KeyExpressionError when STR or STRZERO
  // gets a value that is not a number.
  std::string evaluate(const std::function<std::string(std::string_view field)>& field,
                       std::int64_t recno) const;

  // An SQL expression over the table's columns that yields the bytes evaluate() gives.
  // `field_def` (called with upper-case names) describes a field; a FieldDef with an empty
  // name means "no such field". Throws KeyExpressionError for a key that does not fit the
  // fields: an unknown field, DTOS of a non-date, STR of a non-number, a bare numeric or a
  // memo field.
  // The statements of the dialect's key_support_functions() must have run in the database.
  std::string to_sql(const SqlDialect& dialect,
                     const std::function<FieldDef(std::string_view field)>& field_def) const;

  // The key's length in bytes.
  int width(const std::function<FieldDef(std::string_view field)>& field_def) const;

 private:
  KeyExpression(std::string text, std::shared_ptr<const KeyNode> root);
  std::string text_;
  std::shared_ptr<const KeyNode> root_;  // immutable, so copies may share it
};

}  // namespace velmo::sqldriver
