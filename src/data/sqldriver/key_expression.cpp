// Index keys: the parser, the client-side evaluation and the SQL forms for PostgreSQL and
// MariaDB. The client and the server must give identical bytes, so every formatting rule is
// written twice, once in C++ (eval) and once in SQL (SqlWriter); change both or neither.
#include "data/sqldriver/key_expression.h"

#include <algorithm>
#include <cctype>

namespace velmo::sqldriver {

// One node of the parsed key. The parser fills it and eval, SqlWriter and collect_fields walk it
// recursively, so a new Kind needs a case in both eval and SqlWriter::text. Field and Recno nodes
// are the leaves and have no args.
struct KeyNode {
  enum class Kind { Field, Concat, Dtos, Str, StrZero, Descend, Upper, Left, Recno };
  Kind kind = Kind::Field;
  std::string name;           // Field: upper case
  std::vector<KeyNode> args;  // Concat: the parts; functions: the argument
  // The defaults here are what STR and STRZERO use when the key gives no width: STR(QTY) means
  // width 10 without decimals.
  int width = 10;             // Str/StrZero: width; Left: count
  int decimals = 0;           // Str/StrZero
};

namespace {

using Kind = KeyNode::Kind;

// Caps each width written in a key and the width of each character field, not the total width of a
// concatenated key.
constexpr int kMaxWidth = 255;
// Real keys nest two or three functions; the cap keeps a hostile key from exhausting the stack
// in the parser and in everything that walks the parsed key.
constexpr int kMaxNesting = 32;
// How much of a long key a message quotes.
constexpr std::size_t kQuotedKeyLength = 60;
constexpr int kMaxDecimals = 30;  // within what MariaDB's DECIMAL(65, d) can hold

// Changes a to z only, whatever the locale, and leaves bytes from 0x80 alone. UPPER() relies on
// this to agree with velmo_upper and the REPLACE chain on the server.
std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Parsing

class Parser {
 public:
  // Keeps a view, so the key text must outlive the parser.
  explicit Parser(std::string_view text) : text_(text) {}

  // Recursive descent over the grammar: expression is term { "+" term }, and term is a field name
  // or a function call. UPPER(NAME)+STR(QTY,6) becomes a Concat of an Upper node over NAME and a
  // Str node of width 6. Field types are not known here; SqlWriter checks them later.
  KeyNode parse() {
    KeyNode root = expression();
    skip_blanks();
    // Without this check a key such as "NAME)" would be accepted and its tail silently ignored.
    if (pos_ < text_.size()) fail("unexpected \"" + std::string(1, text_[pos_]) + "\"");
    check_text_operand(root, "the key");
    return root;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    const std::string quoted = text_.size() <= kQuotedKeyLength
                                   ? std::string(text_)
                                   : std::string(text_.substr(0, kQuotedKeyLength)) + "...";
    // The position counts from 1 and is where reading stopped, which can be just past the piece at
    // fault: an unknown function is reported after its opening parenthesis.
    throw KeyExpressionError("key \"" + quoted + "\": " + what + " at position " +
                             std::to_string(pos_ + 1));
  }

  void skip_blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  // Blanks are skipped even when the character does not match. Blanks between tokens have no
  // meaning, so "STR (QTY)" is still read as a call.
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
    // A single term is returned as it is, so a Concat node has at least two parts. A+B+C becomes
    // one node with three parts, not nested pairs.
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

  // There is no case for an opening parenthesis, so expressions nest only through function calls,
  // and the depth count in call() bounds the whole recursion.
  KeyNode term() {
    skip_blanks();
    const std::size_t start = pos_;
    if (pos_ >= text_.size() ||
        !(std::isalpha(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
      fail("expected a field or a function");
    }
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
      ++pos_;
    }
    // Folding makes function and field names case-insensitive, and lets later comparisons of names
    // be exact.
    const std::string name = upper_ascii(text_.substr(start, pos_ - start));
    if (name.size() > 63) fail("name too long");
    // Only the parenthesis makes a function: UPPER or RECNO without one is an ordinary field of
    // that name.
    if (!take('(')) return KeyNode{Kind::Field, name, {}, 0, 0};
    return call(name);
  }

  int integer(int low, int high, const char* what) {
    skip_blanks();
    const std::size_t start = pos_;
    long value = 0;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      // Accumulation stops once the value exceeds the limit, so a long run of digits cannot
      // overflow: with a limit of 255, 99999 stops at 999. The remaining digits are still
      // consumed, and the range check below then refuses the number.
      if (value <= high) value = value * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    // A sign is not a digit, so -1 fails here rather than in the range check.
    if (pos_ == start) fail(std::string("expected a number for the ") + what);
    if (value < low || value > high) {
      fail(std::string("the ") + what + " must be from " + std::to_string(low) + " to " +
           std::to_string(high));
    }
    return static_cast<int>(value);
  }

  // Counts the calls open around the current position. Calls side by side do not add up:
  // STR(A)+STR(B) reaches depth 1, UPPER(LEFT(A,3)) depth 2. A failure skips the decrement, which
  // does no harm because the exception ends the parse.
  KeyNode call(const std::string& name) {
    if (++depth_ > kMaxNesting) {
      fail("functions nested more than " + std::to_string(kMaxNesting) + " deep");
    }
    KeyNode node = call_at_depth(name);
    --depth_;
    return node;
  }

  // Entered with the opening parenthesis already consumed; consumes everything up to and including
  // the closing one.
  KeyNode call_at_depth(const std::string& name) {
    KeyNode node;
    // Kept for functions too, because SqlWriter::number names the function in its message.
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
    // The argument is a full expression, so UPPER(A+B) is allowed. DTOS, STR and STRZERO then
    // refuse such a Concat by its kind.
    KeyNode arg = expression();
    switch (node.kind) {
      case Kind::Dtos:
        if (arg.kind != Kind::Field) fail("DTOS takes a date field");
        break;
      case Kind::Str:
      case Kind::StrZero:
        // The one place where RECNO() is accepted as an operand; everywhere else
        // check_text_operand turns it down.
        if (arg.kind != Kind::Field && arg.kind != Kind::Recno) {
          fail(name + " takes a numeric field or RECNO()");
        }
        // Decimals can be given only after a width: STR(QTY,8) means no decimals and STR(QTY,8,2)
        // means two. Their limit is one less than the width, so width 1 allows none.
        if (take(',')) {
          node.width = integer(1, kMaxWidth, "width");
          node.decimals =
              take(',') ? integer(0, std::min(kMaxDecimals, node.width - 1), "number of decimals")
                        : 0;
        }
        break;
      case Kind::Left:
        check_text_operand(arg, "LEFT");
        // Unlike STR, LEFT has no default: the count must be written.
        expect(',');
        node.width = integer(1, kMaxWidth, "length");
        break;
      // UPPER and DESCEND take any text, including the result of another function.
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
    if (node.kind == Kind::Recno) fail("RECNO() must go through STR or STRZERO in " + where);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

// ---------------------------------------------------------------------------------------
// Evaluation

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
  // Looking at the first dropped digit is enough for rounding half away from zero, since the sign
  // was set aside: -2.5 at no decimals goes from 2 to 3 and comes out as -3.
  const bool round_up = fraction.back() >= '5';
  fraction.pop_back();
  std::string digits = whole + fraction;
  if (round_up) {
    // Carries from the right: 1.995 at two decimals has the digits 199, the two nines become zeros
    // and the 1 becomes 2, giving 2.00.
    std::size_t k = digits.size();
    while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
    if (k == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[k - 1];
    }
  }
  std::string int_part = digits.substr(0, digits.size() - fraction.size());
  const std::string frac_part = digits.substr(int_part.size());
  // Leading zeros go, so 007 and 7 give the same key. For all zeros the search finds nothing, and
  // min() turns that into erasing the whole part, which the next line restores as a single 0.
  int_part.erase(0, std::min(int_part.find_first_not_of('0'), int_part.size()));
  if (int_part.empty()) int_part = "0";
  // PostgreSQL's numeric has no negative zero, so a sign kept here would make -0.001 at two
  // decimals differ from the server's 0.00.
  if (digits.find_first_not_of('0') == std::string::npos) negative = false;

  std::string body = int_part + (decimals > 0 ? "." + frac_part : "");
  const std::size_t w = static_cast<std::size_t>(width);
  // Same test as length(s) > w in velmo_str, where the text s includes the sign and the point:
  // -1.50 needs width 5.
  if (body.size() + (negative ? 1 : 0) > w) return std::string(w, '*');
  const std::size_t pad = w - body.size() - (negative ? 1 : 0);
  // Zeros go between sign and digits, blanks before the sign: -5 at width 4 is -005 or two blanks
  // and -5.
  if (zeros) return (negative ? "-" : "") + std::string(pad, '0') + body;
  return std::string(pad, ' ') + (negative ? "-" : "") + body;
}

// Computes the key bytes bottom up. The callback receives field names in upper case and its bytes
// are used unchecked, except that STR and STRZERO parse them as a number.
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
      return field(node.args[0].name);
    case Kind::Str:
    case Kind::StrZero: {
      const KeyNode& arg = node.args[0];
      const std::string number = arg.kind == Kind::Recno ? std::to_string(recno) : field(arg.name);
      return format_number(number, node.width, node.decimals, node.kind == Kind::StrZero);
    }
    case Kind::Descend: {
      std::string out = eval(node.args[0], field, recno);
      // Has to match velmo_descend and mariadb_descend: byte 0x41 becomes 0xBE on all three paths.
      for (char& c : out) c = static_cast<char>(255 - static_cast<unsigned char>(c));
      return out;
    }
    case Kind::Upper:
      return upper_ascii(eval(node.args[0], field, recno));
    case Kind::Left:
      // A count beyond the end just returns the whole value.
      return eval(node.args[0], field, recno).substr(0, static_cast<std::size_t>(node.width));
    case Kind::Recno:
      break;
  }
  throw KeyExpressionError("RECNO() must go through STR or STRZERO");
}

// ---------------------------------------------------------------------------------------
// SQL

using FieldLookup = std::function<FieldDef(std::string_view)>;

// One text part of a key in SQL, with its width in bytes.
struct SqlText {
  std::string sql;
  // Worked out from field definitions and the key alone, never from data.
  int width = 0;
};

// Turns the parsed key into one SQL expression of bytes. Each part replaces NULL itself, because a
// single NULL operand would make the whole concatenation NULL in both dialects.
class SqlWriter {
 public:
  SqlWriter(Dialect dialect, const FieldLookup& lookup, const std::string& key)
      : dialect_(dialect), lookup_(lookup), key_(key) {}

  SqlText text(const KeyNode& node) const {
    const bool pg = dialect_ == Dialect::PostgreSQL;
    switch (node.kind) {
      case Kind::Field: {
        const FieldDef def = field(node.name);
        // A bare date field gives the same SQL as DTOS() over it.
        if (def.type == 'D') return date(def);
        if (def.type == 'N') fail(node.name + " is numeric: use STR or STRZERO");
        if (def.type != 'C') fail(node.name + " is a memo field, which has no fixed width");
        std::string blanks;
        // Hexadecimal 20 is a blank, so a NULL in a field of width 3 becomes the bytes 202020, as
        // wide as a filled value.
        for (int i = 0; i < def.width; ++i) blanks += "20";
        return {pg ? "coalesce(" + column(def) + ", decode('" + blanks + "', 'hex'))"
                   : "IFNULL(" + column(def) + ", X'" + blanks + "')",
                def.width};
      }
      case Kind::Concat: {
        SqlText out{pg ? "(" : "CONCAT(", 0};
        for (std::size_t i = 0; i < node.args.size(); ++i) {
          const SqlText part = text(node.args[i]);
          out.sql += (i == 0 ? "" : pg ? " || " : ", ") + part.sql;
          // Widths add up: a field of 10 and STR(QTY,6) make 16.
          out.width += part.width;
        }
        out.sql += ")";
        return out;
      }
      case Kind::Dtos: {
        const FieldDef def = field(node.args[0].name);
        if (def.type != 'D') fail("DTOS needs a date field, " + node.args[0].name + " is not one");
        return date(def);
      }
      case Kind::Str:
      case Kind::StrZero:
        return number(node);
      case Kind::Descend: {
        const SqlText arg = text(node.args[0]);
        return {pg ? "velmo_descend(" + arg.sql + ")" : mariadb_descend(arg.sql), arg.width};
      }
      case Kind::Upper: {
        const SqlText arg = text(node.args[0]);
        if (pg) return {"velmo_upper(" + arg.sql + ")", arg.width};
        std::string sql = arg.sql;
        // MariaDB's UPPER() has no effect on binary strings, hence one nested REPLACE per letter.
        // The order does not matter, since no replacement produces a lower-case letter.
        for (char c = 'a'; c <= 'z'; ++c) {
          sql = "REPLACE(" + sql + ", '" + c + "', '" + static_cast<char>(c - 'a' + 'A') + "')";
        }
        return {sql, arg.width};
      }
      case Kind::Left: {
        // The width is the smaller of the two: LEFT(NAME,20) over a field of 12 stays 12.
        const SqlText arg = text(node.args[0]);
        const std::string n = std::to_string(node.width);
        return {pg ? "substring(" + arg.sql + " from 1 for " + n + ")"
                   : "LEFT(" + arg.sql + ", " + n + ")",
                std::min(node.width, arg.width)};
      }
      case Kind::Recno:
        break;
    }
    fail("RECNO() must go through STR or STRZERO");
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw KeyExpressionError("key \"" + key_ + "\": " + what);
  }

  FieldDef field(const std::string& name) const {
    FieldDef def = lookup_(name);
    // The lookup reports an unknown field by returning a definition with an empty name.
    if (def.name.empty()) fail("no field " + name + " in the table");
    // Type letters are compared in upper case by the callers, so a lookup may return either case.
    def.type = static_cast<char>(std::toupper(static_cast<unsigned char>(def.type)));
    if (def.type == 'C' && (def.width < 1 || def.width > kMaxWidth)) {
      fail("field " + name + " has a width out of range");
    }
    return def;
  }

  std::string column(const FieldDef& def) const {
    // Quoted names are case-sensitive in PostgreSQL, so the upper-case name used in the key would
    // not match a lower-case column.
    const std::string name = lower_ascii(def.name);
    return dialect_ == Dialect::PostgreSQL ? "\"" + name + "\"" : "`" + name + "`";
  }

  SqlText date(const FieldDef& def) const {
    const std::string c = column(def);
    if (dialect_ == Dialect::PostgreSQL) return {"velmo_dtos(" + c + ")", 8};
    // CONCAT gives NULL when the date is NULL, and IFNULL turns that into eight blanks. The
    // padding keeps the width fixed: 5 March 2024 gives 20240305. The cast makes the result bytes,
    // like the other parts.
    return {"CAST(IFNULL(CONCAT(LPAD(YEAR(" + c + "), 4, '0'), LPAD(MONTH(" + c +
                "), 2, '0'), LPAD(DAYOFMONTH(" + c + "), 2, '0')), '        ') AS BINARY)",
            8};
  }

  SqlText number(const KeyNode& node) const {
    const bool pg = dialect_ == Dialect::PostgreSQL;
    const KeyNode& arg = node.args[0];
    std::string value;
    if (arg.kind == Kind::Recno) {
      value = pg ? "\"velmo_recno\"::numeric" : "`velmo_recno`";
    } else {
      const FieldDef def = field(arg.name);
      if (def.type != 'N') fail(node.name + " needs a numeric field, " + arg.name + " is not one");
      // PostgreSQL needs no replacement for NULL here, since velmo_str and velmo_strzero do it
      // with coalesce(n, 0).
      value = pg ? column(def) : "IFNULL(" + column(def) + ", 0)";
    }
    const std::string w = std::to_string(node.width);
    const std::string d = std::to_string(node.decimals);
    if (pg) {
      return {std::string(node.kind == Kind::Str ? "velmo_str(" : "velmo_strzero(") + value + ", " +
                  w + ", " + d + ")",
              node.width};
    }
    // The number as plain text with exactly d decimals, rounded half away from zero.
    const std::string s =
        "CAST(CAST(" + value + " AS DECIMAL(65, " + d + ")) AS CHAR CHARACTER SET ascii)";
    // For STRZERO a negative number is split so that the sign stays in front: -5 at width 4 is '-'
    // followed by 5 padded to 005. The text s is repeated several times, but it holds just a
    // column or the record number, so nesting cannot multiply it.
    const std::string fits = node.kind == Kind::Str
                                 ? "LPAD(" + s + ", " + w + ", ' ')"
                                 : "IF(LEFT(" + s + ", 1) = '-', CONCAT('-', LPAD(SUBSTRING(" + s +
                                       ", 2), " + std::to_string(node.width - 1) +
                                       ", '0')), LPAD(" + s + ", " + w + ", '0'))";
    // The length must be tested before padding, because LPAD cuts a longer string down to the
    // width: 12345 at width 4 would pass as 1234 instead of ****.
    return {
        "CAST(IF(LENGTH(" + s + ") > " + w + ", REPEAT('*', " + w + "), " + fits + ") AS BINARY)",
        node.width};
  }

  // Every byte b becomes 255 - b: in hexadecimal each digit x becomes 15 - x. The digits go
  // through letters that HEX() never writes, so one REPLACE never undoes another.
  static std::string mariadb_descend(const std::string& sql) {
    static const std::string digits = "0123456789ABCDEF";
    std::string out = "HEX(" + sql + ")";
    // First pass, digits to the letters g to v; the second maps those to the reversed digits. Byte
    // 41 becomes kh, then BE, which is 255 - 65 = 190.
    for (std::size_t i = 0; i < 16; ++i) {
      out = "REPLACE(" + out + ", '" + digits[i] + "', '" + static_cast<char>('g' + i) + "')";
    }
    for (std::size_t i = 0; i < 16; ++i) {
      out = "REPLACE(" + out + ", '" + static_cast<char>('g' + i) + "', '" + digits[15 - i] + "')";
    }
    return "UNHEX(" + out + ")";
  }

  Dialect dialect_;
  // This and the key below are references, so both must outlive the writer; to_sql and width use
  // it as a temporary within one expression.
  const FieldLookup& lookup_;
  const std::string& key_;
};

// Lists each field once, in order of first appearance: UPPER(NAME)+STR(QTY)+NAME gives NAME, QTY.
// Names are already in upper case, so plain comparison finds the duplicates.
void collect_fields(const KeyNode& node, std::vector<std::string>& out) {
  if (node.kind == Kind::Field) {
    if (std::find(out.begin(), out.end(), node.name) == out.end()) out.push_back(node.name);
    return;
  }
  for (const KeyNode& arg : node.args) collect_fields(arg, out);
}

}  // namespace

KeyExpression::KeyExpression(std::string text, std::shared_ptr<const KeyNode> root)
    : text_(std::move(text)), root_(std::move(root)) {}

// Checks the syntax only and throws KeyExpressionError when it is wrong. Missing fields and wrong
// types come to light in to_sql() or width().
KeyExpression KeyExpression::parse(std::string_view text) {
  auto root = std::make_shared<const KeyNode>(Parser(text).parse());
  return KeyExpression(std::string(text), std::move(root));
}

// RECNO() is not listed, as it is not a field; evaluate() receives the record number separately.
std::vector<std::string> KeyExpression::fields() const {
  std::vector<std::string> out;
  collect_fields(*root_, out);
  return out;
}

// Agrees with the server only if the callback returns what the SQL form sees: NULL text as blanks
// of the field's full width, and dates as eight digits or eight blanks.
std::string KeyExpression::evaluate(const std::function<std::string(std::string_view)>& field,
                                    std::int64_t recno) const {
  return eval(*root_, field, recno);
}

// For PostgreSQL the result may call the velmo_ functions, so those from key_support_functions()
// must exist before it is run.
std::string KeyExpression::to_sql(Dialect dialect, const FieldLookup& field_def) const {
  return SqlWriter(dialect, field_def, text_).text(*root_).sql;
}

// The dialect is immaterial, since both return the same widths; the SQL is built and dropped. The
// field checks run as well, so this throws for a missing or unsuitable field.
int KeyExpression::width(const FieldLookup& field_def) const {
  return SqlWriter(Dialect::PostgreSQL, field_def, text_).text(*root_).width;
}

// MariaDB gets none because SqlWriter writes its formatting inline. PostgreSQL accepts only
// IMMUTABLE functions in an index expression, and it does not recompute stored entries when a body
// is replaced, so changing the output of one leaves existing indexes out of step until they are
// rebuilt.
std::vector<std::string> key_support_functions(Dialect dialect) {
  if (dialect != Dialect::PostgreSQL) return {};
  // Text goes to bytea through decode(..., 'escape'): the texts made here hold digits,
  // signs, points, blanks and asterisks only, never a backslash. Rounding numeric with
  // round() is half away from zero and leaves exactly d decimals.
  return {
      "CREATE OR REPLACE FUNCTION velmo_dtos(d date) RETURNS bytea LANGUAGE sql IMMUTABLE "
      "PARALLEL SAFE AS $$ SELECT CASE WHEN d IS NULL THEN decode('2020202020202020', 'hex') "
      "ELSE decode(lpad(extract(year FROM d)::int::text, 4, '0') || "
      "lpad(extract(month FROM d)::int::text, 2, '0') || "
      "lpad(extract(day FROM d)::int::text, 2, '0'), 'escape') END $$",

      "CREATE OR REPLACE FUNCTION velmo_str(n numeric, w integer, d integer) RETURNS bytea "
      "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT decode(CASE WHEN length(s) > w "
      "THEN repeat('*', w) ELSE lpad(s, w, ' ') END, 'escape') "
      "FROM (SELECT round(coalesce(n, 0), d)::text AS s) AS v $$",

      "CREATE OR REPLACE FUNCTION velmo_strzero(n numeric, w integer, d integer) RETURNS bytea "
      "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT decode(CASE WHEN length(s) > w "
      "THEN repeat('*', w) WHEN left(s, 1) = '-' THEN '-' || lpad(substr(s, 2), w - 1, '0') "
      "ELSE lpad(s, w, '0') END, 'escape') "
      "FROM (SELECT round(coalesce(n, 0), d)::text AS s) AS v $$",

      "CREATE OR REPLACE FUNCTION velmo_descend(b bytea) RETURNS bytea LANGUAGE sql IMMUTABLE "
      "PARALLEL SAFE AS $$ SELECT decode(translate(encode(b, 'hex'), '0123456789abcdef', "
      "'fedcba9876543210'), 'hex') $$",

      // The escape form shows bytes from 0x80 as octal digits, so only ASCII letters change.
      "CREATE OR REPLACE FUNCTION velmo_upper(b bytea) RETURNS bytea LANGUAGE sql IMMUTABLE "
      "PARALLEL SAFE AS $$ SELECT decode(translate(encode(b, 'escape'), "
      "'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'), 'escape') $$",
  };
}

}  // namespace velmo::sqldriver
