// Index keys in SQL: the tree walked once for every engine, each piece said by the dialect,
// so that the server computes the very bytes that the client's evaluation gives.
#include <algorithm>
#include <cctype>

#include "data/sqldriver/key_expression.h"
#include "data/sqldriver/key_node.h"
#include "data/sqldriver/names.h"
#include "data/sqldriver/sql_dialect.h"

namespace velmo::sqldriver {
namespace {

using Kind = KeyNode::Kind;
using FieldLookup = std::function<FieldDef(std::string_view)>;

// One text part of a key in SQL, with its width in bytes.
struct SqlText {
  std::string sql;
  // Set by the key and the field definitions, never by a record's value; this is what lets Concat
  // add widths up.
  int width = 0;
};

// Walks the tree from the leaves up: text() gives each node's SQL with its width, wrapping what
// its arguments gave, and the dialect supplies the wording. Types are checked on the way, so a key
// that does not fit the table throws before any SQL is returned. The writer holds references, so
// it must not outlive the call that creates it.
class SqlWriter {
 public:
  SqlWriter(const SqlDialect& dialect, const FieldLookup& lookup, const std::string& key)
      : dialect_(dialect), lookup_(lookup), key_(key) {}

  SqlText text(const KeyNode& node) const {
    switch (node.kind) {
      case Kind::Field: {
        const FieldDef def = field(node.name);
        // The same SQL as for DTOS, so a bare date and its DTOS are interchangeable in a key.
        if (def.type == 'D') return date(def);
        if (def.type == 'N') fail(node.name + " is numeric: use STR or STRZERO");
        if (def.type != 'C') fail(node.name + " is a memo field, which has no fixed width");
        return {dialect_.key_text(column(def), def.width), def.width};
      }
      case Kind::Concat: {
        std::vector<std::string> parts;
        int width = 0;
        for (const KeyNode& arg : node.args) {
          SqlText part = text(arg);
          parts.push_back(std::move(part.sql));
          // A 20-byte text joined with a date gives 20 + 8 = 28.
          width += part.width;
        }
        return {dialect_.key_concat(parts), width};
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
        return {dialect_.key_descend(arg.sql), arg.width};
      }
      case Kind::Upper: {
        const SqlText arg = text(node.args[0]);
        return {dialect_.key_upper(arg.sql), arg.width};
      }
      case Kind::Left: {
        const SqlText arg = text(node.args[0]);
        // LEFT cuts but does not pad: on an 8-byte field, LEFT(CODE, 5) is 5 wide and LEFT(CODE,
        // 20) stays 8.
        return {dialect_.key_left(arg.sql, node.width), std::min(node.width, arg.width)};
      }
      case Kind::Recno:
        break;
    }
    // The parser already refuses RECNO() as a text; this repeats the rule for the one kind that
    // has no text form.
    fail("RECNO() must go through STR or STRZERO");
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw KeyExpressionError("key \"" + key_ + "\": " + what);
  }

  FieldDef field(const std::string& name) const {
    FieldDef def = lookup_(name);
    if (def.name.empty()) fail("no field " + name + " in the table");
    // The comparisons with 'C', 'D' and 'N' in this class rely on upper case, whatever case the
    // lookup gives.
    def.type = static_cast<char>(std::toupper(static_cast<unsigned char>(def.type)));
    if (def.type == 'C' && (def.width < 1 || def.width > kMaxKeyWidth)) {
      fail("field " + name + " has a width out of range");
    }
    return def;
  }

  std::string column(const FieldDef& def) const { return dialect_.quote(to_lower(def.name)); }

  SqlText date(const FieldDef& def) const { return {dialect_.key_date(column(def)), 8}; }

  // The width comes from the key, not from the field: STR(PRICE, 8, 2) takes 8 bytes however wide
  // PRICE is.
  SqlText number(const KeyNode& node) const {
    const KeyNode& arg = node.args[0];
    std::string value;
    if (arg.kind == Kind::Recno) {
      value = dialect_.key_recno();
    } else {
      const FieldDef def = field(arg.name);
      if (def.type != 'N') fail(node.name + " needs a numeric field, " + arg.name + " is not one");
      value = dialect_.key_numeric(column(def));
    }
    return {dialect_.key_number(value, node.kind == Kind::StrZero, node.width, node.decimals),
            node.width};
  }

  const SqlDialect& dialect_;
  const FieldLookup& lookup_;
  const std::string& key_;
};

}  // namespace

std::string KeyExpression::to_sql(const SqlDialect& dialect, const FieldLookup& field_def) const {
  return SqlWriter(dialect, field_def, text_).text(*root_).sql;
}

int KeyExpression::width(const FieldLookup& field_def) const {
  // The width does not depend on the engine: any dialect walks the same checks.
  static const SqlDialect baseline;
  // The SQL is built and dropped: sharing the walk makes width() refuse a key on the same field
  // checks as to_sql().
  return SqlWriter(baseline, field_def, text_).text(*root_).width;
}

}  // namespace velmo::sqldriver
