// The parsed form of an index key, shared by the parser, the client-side evaluation and the
// SQL translation. The client and the server must give identical bytes, so every formatting
// rule is written twice, once in C++ (key_evaluate.cpp) and once in SQL (the dialects' key
// pieces); change both or neither.
#pragma once

#include <string>
#include <vector>

namespace velmo::sqldriver {

struct KeyNode {
  enum class Kind { Field, Concat, Dtos, Str, StrZero, Descend, Upper, Left, Recno };
  Kind kind = Kind::Field;
  std::string name;           // Field: upper case
  std::vector<KeyNode> args;  // Concat: the parts; functions: the argument
  int width = 10;             // Str/StrZero: width; Left: count
  int decimals = 0;           // Str/StrZero
};

inline constexpr int kMaxKeyWidth = 255;
inline constexpr int kMaxKeyDecimals = 30;  // within what MariaDB's DECIMAL(65, d) can hold

}  // namespace velmo::sqldriver
