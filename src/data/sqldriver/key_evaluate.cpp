// Index keys computed in the client: the bytes of one record's key, as the server's index
// over the key's SQL gives them.
#include <algorithm>
#include <cctype>

#include "data/sqldriver/key_expression.h"
#include "data/sqldriver/key_node.h"
#include "data/sqldriver/names.h"

namespace velmo::sqldriver {
namespace {

using Kind = KeyNode::Kind;

// The number in `text` (as the driver gives a numeric field) rounded half away from zero to
// `decimals`, left-padded to `width` with blanks or zeros; asterisks when it does not fit.
std::string format_number(std::string_view text, int width, int decimals, bool zeros) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::size_t end = text.size();
  while (end > i && text[end - 1] == ' ') --end;
  text = text.substr(i, end - i);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::string whole, fraction;
  bool point = false;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      (point ? fraction : whole) += c;
    } else {
      throw KeyExpressionError("not a number: \"" + std::string(text) + "\"");
    }
  }
  if (whole.empty() && fraction.empty() && !text.empty()) {
    throw KeyExpressionError("not a number: \"" + std::string(text) + "\"");
  }
  // An empty value counts as zero.
  fraction.resize(static_cast<std::size_t>(decimals) + 1, '0');
  // The fraction holds one digit more than is shown, and that digit alone decides the rounding:
  // 2.345 at two decimals keeps 345, drops the 5 and ends as 2.35.
  const bool round_up = fraction.back() >= '5';
  fraction.pop_back();
  std::string digits = whole + fraction;
  if (round_up) {
    std::size_t k = digits.size();
    while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
    // Every digit was a nine: 99.95 at one decimal has turned 999 into 000 and needs a leading 1,
    // giving 1000. An empty digit string lands here too, so .7 at no decimals gives 1.
    if (k == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[k - 1];
    }
  }
  // The carry may lengthen the digits but not the fraction, so the split is counted from the
  // right: 1000 with one decimal is 100 and 0.
  std::string int_part = digits.substr(0, digits.size() - fraction.size());
  const std::string frac_part = digits.substr(int_part.size());
  int_part.erase(0, std::min(int_part.find_first_not_of('0'), int_part.size()));
  if (int_part.empty()) int_part = "0";
  // A value that rounds to zero loses its sign: -0.4 at no decimals gives 0.
  if (digits.find_first_not_of('0') == std::string::npos) negative = false;

  std::string body = int_part + (decimals > 0 ? "." + frac_part : "");
  const std::size_t w = static_cast<std::size_t>(width);
  // The sign takes up width as well: -12 fits in width 3 but becomes ** in width 2.
  if (body.size() + (negative ? 1 : 0) > w) return std::string(w, '*');
  const std::size_t pad = w - body.size() - (negative ? 1 : 0);
  if (zeros) return (negative ? "-" : "") + std::string(pad, '0') + body;
  return std::string(pad, ' ') + (negative ? "-" : "") + body;
}

std::string eval(const KeyNode& node, const std::function<std::string(std::string_view)>& field,
                 std::int64_t recno) {
  switch (node.kind) {
    case Kind::Field:
      return field(node.name);
    case Kind::Concat: {
      std::string out;
      for (const KeyNode& part : node.args) out += eval(part, field, recno);
      return out;
    }
    case Kind::Dtos:
      // The bytes pass through unformatted, so the callback itself must supply the eight digits of
      // the date, or eight blanks for NULL, to match the SQL form.
      return field(node.args[0].name);
    case Kind::Str:
    case Kind::StrZero: {
      const KeyNode& arg = node.args[0];
      const std::string number = arg.kind == Kind::Recno ? std::to_string(recno) : field(arg.name);
      return format_number(number, node.width, node.decimals, node.kind == Kind::StrZero);
    }
    case Kind::Descend: {
      std::string out = eval(node.args[0], field, recno);
      // Complementing each byte reverses the byte order of equally long values: A (65) becomes 190
      // and B (66) becomes 189, so B now sorts first.
      for (char& c : out) c = static_cast<char>(255 - static_cast<unsigned char>(c));
      return out;
    }
    case Kind::Upper:
      return to_upper(eval(node.args[0], field, recno));
    case Kind::Left:
      return eval(node.args[0], field, recno).substr(0, static_cast<std::size_t>(node.width));
    case Kind::Recno:
      // STR and STRZERO read the record number themselves without evaluating this node, so
      // arriving here means it stands alone.
      break;
  }
  throw KeyExpressionError("RECNO() must go through STR or STRZERO");
}

}  // namespace

std::string KeyExpression::evaluate(const std::function<std::string(std::string_view)>& field,
                                    std::int64_t recno) const {
  return eval(*root_, field, recno);
}

}  // namespace velmo::sqldriver
