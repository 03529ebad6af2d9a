// Reading a MySQL-family server's version; see server_version.h.
#include "data/sqldriver/mariadb/server_version.h"

#include <charconv>

namespace velmo::sqldriver::mariadb {
namespace {

constexpr std::string_view kReplicationPrefix = "5.5.5-";

struct Oldest {
  int major, minor;
};
constexpr Oldest kOldestMySql{5, 7};
constexpr Oldest kOldestMariaDb{10, 2};

// The number at the front of `rest`, which moves past it and the point after it.
int take_number(std::string_view& rest) {
  // With no digits in front, or a number too large for int, the result is 0 and `rest` stays where
  // it was, so later calls on the same text give 0 as well.
  int value = 0;
  const auto [end, problem] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (problem != std::errc()) return 0;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  return value;
}

}  // namespace

ServerVersion server_version(std::string_view text) {
  ServerVersion out;
  out.text = std::string(text);
  out.mariadb = text.find("MariaDB") != std::string_view::npos;
  std::string_view rest = text;
  // Without this step "5.5.5-10.3.39-MariaDB" would read as 5.5.5 and be refused as older than
  // 10.2; with it the numbers are 10, 3 and 39.
  if (out.mariadb && rest.substr(0, kReplicationPrefix.size()) == kReplicationPrefix)
    rest.remove_prefix(kReplicationPrefix.size());
  out.major = take_number(rest);
  out.minor = take_number(rest);
  out.patch = take_number(rest);
  return out;
}

std::string unsupported_reason(const ServerVersion& v) {
  const Oldest oldest = v.mariadb ? kOldestMariaDb : kOldestMySql;
  // The minor number counts only when the majors are equal: MariaDB 11.0 passes although 0 is
  // below 2, while MySQL 5.6 fails against 5.7. Text without a leading number reads as 0.0 and is
  // refused.
  if (v.major > oldest.major || (v.major == oldest.major && v.minor >= oldest.minor)) return "";
  const std::string name = v.mariadb ? "MariaDB" : "MySQL";
  return "the server is " + name + " " + v.text + ", older than " + name + " " +
         std::to_string(oldest.major) + "." + std::to_string(oldest.minor) +
         ", the oldest this program serves";
}

}  // namespace velmo::sqldriver::mariadb
