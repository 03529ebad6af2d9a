// Parsing of the driver's connection string.
#include "data/sqldriver/connection_string.h"

#include "data/sqldriver/names.h"

namespace velmo::sqldriver {

// Walks the text pair by pair, pos marking the start of the next one, and fills a ConnectParams or
// explains the failure in `problem`.
std::optional<ConnectParams> parse_connection_string(std::string_view text, std::string& problem) {
  ConnectParams out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end_of_pair = text.find(';', pos);
    const std::size_t equals = text.find('=', pos);
    // The "=" found may belong to a later pair: in "abc;DTB=x" the ";" is at 3 and the "=" at 7,
    // so "abc" is a part without one.
    if (equals == std::string_view::npos ||
        (end_of_pair != std::string_view::npos && end_of_pair < equals)) {
      // A stretch with no "=": only an empty one (";;" or a trailing ";") is harmless.
      const std::size_t stop = end_of_pair == std::string_view::npos ? text.size() : end_of_pair;
      if (stop != pos) {
        problem = "connection string: a part without \"=\"";
        return std::nullopt;
      }
      // One past the end when no ";" follows, which ends the loop.
      pos = stop + 1;
      continue;
    }
    const std::string key = to_upper(text.substr(pos, equals - pos));
    // Ignores end_of_pair: "PWD=a;b=c" gives the password "a;b=c". Any pair written after PWD
    // would become part of the password.
    if (key == "PWD") {
      out.password = std::string(text.substr(equals + 1));
      break;
    }
    const std::size_t stop = end_of_pair == std::string_view::npos ? text.size() : end_of_pair;
    const std::string value(text.substr(equals + 1, stop - equals - 1));
    if (key == "HST") {
      out.host = value;
    } else if (key == "DTB") {
      out.database = value;
    } else if (key == "UID") {
      out.user = value;
    } else {
      problem = "connection string: unknown key \"" + key + "\"";
      return std::nullopt;
    }
    pos = stop + 1;
  }
  // Only the database is required; host and user may stay empty here.
  if (out.database.empty()) {
    problem = "connection string: no database (DTB)";
    return std::nullopt;
  }
  return out;
}

}  // namespace velmo::sqldriver
