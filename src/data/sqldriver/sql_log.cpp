// Writing the driver's error log.
#include "data/sqldriver/sql_log.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "platform/files.h"
#include "platform/local_time.h"

namespace velmo::sqldriver {
namespace {

std::string now_text() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::tm local = platform::local_time(now).value_or(std::tm{});
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return buffer;
}

void replace_all(std::string& text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

void SqlLog::add_secret(std::string secret) {
  if (secret.empty()) return;
  for (const auto& known : secrets_)
    if (known == secret) return;
  secrets_.push_back(std::move(secret));
}

std::string SqlLog::format(std::string_view operation, std::string_view table,
                           std::string_view message) const {
  std::string line = std::string(operation);
  if (!table.empty()) line += " " + std::string(table);
  line += ": ";
  line += message;
  // One failure, one line.
  for (char& c : line)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  // Longest first, so that a secret inside another is not left half visible.
  std::vector<std::string> secrets = secrets_;
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& secret : secrets) replace_all(line, secret, "********");
  return line;
}

void SqlLog::write(std::string_view operation, std::string_view table,
                   std::string_view message) const {
  // A log that cannot be written must not stop the work it reports on; a link or a FIFO put under
  // its name gets nothing (the lines name the host, the database and the user).
  platform::append_to_file(path_, now_text() + " " + format(operation, table, message) + "\n");
}

}  // namespace velmo::sqldriver
