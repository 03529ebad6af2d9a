// Runs a program until it prints a given line, timing it from the fork: how long a start
// takes as an operator sees it, without what comes after that line.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velmo::testing {

struct TimedLaunch {
  bool reached = false;               // the line appeared
  std::chrono::microseconds taken{};  // fork to the line (or to the end when it never came)
  std::string output;                 // what the program printed up to then
};

// Runs `program` with `args` in `folder`, standard input from /dev/null, `environment` added
// to this process's own. When a line of its standard output reads `line` (blanks around it
// aside) the program is killed; a run that reaches `limit` is killed too.
TimedLaunch launch_until_line(const std::filesystem::path& program,
                              const std::vector<std::string>& args,
                              const std::filesystem::path& folder,
                              const std::map<std::string, std::string>& environment,
                              const std::string& line,
                              std::chrono::seconds limit = std::chrono::seconds(120));

}  // namespace velmo::testing
