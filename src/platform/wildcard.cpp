// Byte-wise wildcard matching; see wildcard.h.
#include "platform/wildcard.h"

namespace velmo::platform {
namespace {

// Matches names against patterns and compares whole names, one byte at a time. Both comparisons
// pass their bytes through fold, so they agree on which letters are equal when case is ignored.
char fold(char c, LetterCase letter_case) {
  if (letter_case == LetterCase::Ignored && c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
  return c;
}

}  // namespace

bool has_wildcard(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

bool wildcard_match(std::string_view pattern, std::string_view name, LetterCase letter_case) {
  // Greedy scan that, on a mismatch, lets the last "*" swallow one more character: linear in
  // practice and never recursive.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    // Tested before the literal case, so that a "*" in the name cannot use up the pattern's star
    // as an ordinary character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || fold(pattern[p], letter_case) == fold(name[n], letter_case))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // With "*ab" against "aab", the b fails on the second a; p and n both go back to 1, and the
      // rest matches.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool equals_ignoring_case(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (fold(left[i], LetterCase::Ignored) != fold(right[i], LetterCase::Ignored)) return false;
  }
  return true;
}

}  // namespace velmo::platform
