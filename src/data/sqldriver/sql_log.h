// The driver's error log (sql1.log): one appended line per failure, saying when, what, on
// which table, and the server's own words. Secrets given to it never reach the file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::sqldriver {

class SqlLog {
 public:
  explicit SqlLog(std::filesystem::path path) : path_(std::move(path)) {}
  // A value (a password) blotted out of every line written from now on.
  void add_secret(std::string secret);
  void write(std::string_view operation, std::string_view table, std::string_view message) const;
  // The line as it would be written, without the time; for the file and for tests.
  std::string format(std::string_view operation, std::string_view table,
                     std::string_view message) const;

 private:
  std::filesystem::path path_;
  std::vector<std::string> secrets_;
};

}  // namespace velmo::sqldriver
