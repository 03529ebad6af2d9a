// Index keys: the parser, from the key's text to its tree, and what the tree reads.
#include <algorithm>
#include <cctype>

#include "data/sqldriver/key_expression.h"
#include "data/sqldriver/key_node.h"
#include "data/sqldriver/names.h"

namespace velmo::sqldriver {
namespace {

using Kind = KeyNode::Kind;

// Real keys nest two or three functions; the cap keeps a hostile key from exhausting the stack
// in the parser and in everything that walks the parsed key.
constexpr int kMaxNesting = 32;
// How much of a long key a message quotes.
constexpr std::size_t kQuotedKeyLength = 60;

// Recursive descent over one key: expression() reads terms joined by "+", term() reads a field or
// passes a name followed by "(" to call(), and a function's argument goes back through
// expression(). Failures throw from fail(), and pos_ and depth_ are not reset, so a Parser serves
// one parse(). It holds a view, so the text must outlive it.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  KeyNode parse() {
    KeyNode root = expression();
    skip_blanks();
    // An expression can end before the text does: "NAME)" stops at the ")" and is refused here.
    if (pos_ < text_.size()) fail("unexpected \"" + std::string(1, text_[pos_]) + "\"");
    check_text_operand(root, "the key");
    return root;
  }

 private:
  // The position is where reading has got to, counted from 1. A check made after its operand was
  // read points past it: a lone "RECNO()" is reported at position 8.
  [[noreturn]] void fail(const std::string& what) const {
    const std::string quoted = text_.size() <= kQuotedKeyLength
                                   ? std::string(text_)
                                   : std::string(text_.substr(0, kQuotedKeyLength)) + "...";
    throw KeyExpressionError("key \"" + quoted + "\": " + what + " at position " +
                             std::to_string(pos_ + 1));
  }

  void skip_blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  // Blanks before `c` are consumed even when the answer is false; callers can then try something
  // else at the same place.
  bool take(char c) {
    skip_blanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void expect(char c) {
    if (!take(c)) fail(std::string("expected \"") + c + "\"");
  }

  KeyNode expression() {
    KeyNode first = term();
    // A lone term is returned as it is, so a Concat node has at least two parts. "A+B+C" becomes
    // one node with three parts, not a nested pair.
    if (!take('+')) return first;
    KeyNode concat{Kind::Concat, {}, {}, 0, 0};
    check_text_operand(first, "\"+\"");
    concat.args.push_back(std::move(first));
    do {
      KeyNode next = term();
      check_text_operand(next, "\"+\"");
      concat.args.push_back(std::move(next));
    } while (take('+'));
    return concat;
  }

  KeyNode term() {
    skip_blanks();
    const std::size_t start = pos_;
    // The cast matters: isalpha() is undefined for a negative char, which a byte above 127 can be.
    if (pos_ >= text_.size() ||
        !(std::isalpha(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
      fail("expected a field or a function");
    }
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
      ++pos_;
    }
    const std::string name = to_upper(text_.substr(start, pos_ - start));
    if (name.size() > 63) fail("name too long");
    // The parenthesis decides, not the name: LEFT without one is a field called LEFT, and "STR
    // (N)" with a blank is still a call.
    if (!take('(')) return KeyNode{Kind::Field, name, {}, 0, 0};
    return call(name);
  }

  int integer(int low, int high, const char* what) {
    skip_blanks();
    const std::size_t start = pos_;
    long value = 0;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      // Growth stops once the value is past `high`, so a long run of digits cannot overflow: with
      // a limit of 255, "99999" stays at 999, the other digits are skipped and the range check
      // refuses it.
      if (value <= high) value = value * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (pos_ == start) fail(std::string("expected a number for the ") + what);
    if (value < low || value > high) {
      fail(std::string("the ") + what + " must be from " + std::to_string(low) + " to " +
           std::to_string(high));
    }
    return static_cast<int>(value);
  }

  KeyNode call(const std::string& name) {
    // Recursion passes through here each time, so this count bounds the whole descent. A failure
    // skips the decrement, which is harmless because it ends the parse.
    if (++depth_ > kMaxNesting) {
      fail("functions nested more than " + std::to_string(kMaxNesting) + " deep");
    }
    KeyNode node = call_at_depth(name);
    --depth_;
    return node;
  }

  KeyNode call_at_depth(const std::string& name) {
    KeyNode node;
    node.name = name;
    if (name == "RECNO") {
      expect(')');
      node.kind = Kind::Recno;
      return node;
    }
    if (name == "DTOS") {
      node.kind = Kind::Dtos;
    } else if (name == "STR") {
      node.kind = Kind::Str;
    } else if (name == "STRZERO") {
      node.kind = Kind::StrZero;
    } else if (name == "DESCEND") {
      node.kind = Kind::Descend;
    } else if (name == "UPPER") {
      node.kind = Kind::Upper;
    } else if (name == "LEFT") {
      node.kind = Kind::Left;
    } else {
      fail("unknown function " + name);
    }
    KeyNode arg = expression();
    switch (node.kind) {
      case Kind::Dtos:
        // Just the shape is checked, as the parser knows no field types; whether the field is a
        // date is settled when the key meets the table's fields.
        if (arg.kind != Kind::Field) fail("DTOS takes a date field");
        break;
      case Kind::Str:
      case Kind::StrZero:
        if (arg.kind != Kind::Field && arg.kind != Kind::Recno) {
          fail(name + " takes a numeric field or RECNO()");
        }
        // Without a width the node keeps its defaults, 10 and 0.
        if (take(',')) {
          node.width = integer(1, kMaxKeyWidth, "width");
          // Decimals stay below the width: STR(N,5,4) is the most that width 5 accepts, and width
          // 1 allows none.
          node.decimals = take(',') ? integer(0, std::min(kMaxKeyDecimals, node.width - 1),
                                              "number of decimals")
                                    : 0;
        }
        break;
      case Kind::Left:
        check_text_operand(arg, "LEFT");
        expect(',');
        node.width = integer(1, kMaxKeyWidth, "length");
        break;
      default:
        check_text_operand(arg, name);
        break;
    }
    expect(')');
    node.args.push_back(std::move(arg));
    return node;
  }

  // RECNO() is a number: it can only be shown through STR or STRZERO.
  void check_text_operand(const KeyNode& node, const std::string& where) const {
    // Looks at the node itself, not below it, so STR(RECNO()) passes as a Str node.
    if (node.kind == Kind::Recno) fail("RECNO() must go through STR or STRZERO in " + where);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

void collect_fields(const KeyNode& node, std::vector<std::string>& out) {
  if (node.kind == Kind::Field) {
    // The search before adding keeps each name once, in order of first use: "B+A+B" gives B, A.
    if (std::find(out.begin(), out.end(), node.name) == out.end()) out.push_back(node.name);
    return;
  }
  for (const KeyNode& arg : node.args) collect_fields(arg, out);
}

}  // namespace

KeyExpression::KeyExpression(std::string text, std::shared_ptr<const KeyNode> root)
    : text_(std::move(text)), root_(std::move(root)) {}

KeyExpression KeyExpression::parse(std::string_view text) {
  // The parser's view of `text` ends with this line; the expression then keeps its own copy. A bad
  // key throws before any KeyExpression exists.
  auto root = std::make_shared<const KeyNode>(Parser(text).parse());
  return KeyExpression(std::string(text), std::move(root));
}

std::vector<std::string> KeyExpression::fields() const {
  std::vector<std::string> out;
  collect_fields(*root_, out);
  return out;
}

}  // namespace velmo::sqldriver
