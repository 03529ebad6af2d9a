/*
 * Locates the Windows build and prepares the Wine prefixes its programs run in, then reads what
 * the console host prints in a terminal. Prefixes live under the build folder, and a marker file
 * in each records the settings it was made with. A shell lock beside the prefix lets test programs
 * running in parallel share one.
 */
#include "windows/wine_support.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/test_support.h"

namespace velmo::wine {

fs::path windows_build() {
  const char* dir = std::getenv("VELMO_WINDOWS_BUILD");
  // A variable that is set but empty counts as unset.
  return dir != nullptr && *dir != '\0' ? fs::path(dir)
                                        : fs::path(VELMO_SOURCE_DIR) / "build-windows";
}

fs::path windows_program(const std::string& name) { return windows_build() / "app" / name; }

std::string windows_path(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).lexically_normal().string();
  std::replace(text.begin(), text.end(), '/', '\\');
  // "/srv/a/../b/" becomes "Z:\srv\b", while "/" stays "Z:\": without its backslash it would mean
  // the drive's current folder.
  if (text.size() > 3 && text.back() == '\\') text.pop_back();
  return text;
}

fs::path wine_prefix(const std::string& name,
                     const std::map<std::string, std::string>& user_environment, std::string* why) {
  using testing::shell_quoted;
  const fs::path root = windows_build() / "wine";
  const fs::path prefix = root / name;
  // What the prefix was made with; a prefix made otherwise (or not to the end) is made again.
  std::string key = "1";
  // One variable A=b gives "1 A=b". The map is sorted, so equal settings always give the same key.
  for (const auto& [variable, value] : user_environment) key += " " + variable + "=" + value;
  std::error_code ignored;
  fs::create_directories(root, ignored);

  const std::string wine_env =
      "env WINEDEBUG=-all WINEPREFIX=" + shell_quoted(prefix.string()) + " ";
  std::string make = "rm -rf " + shell_quoted(prefix.string()) + " && " + wine_env +
                     "wineboot -i && " + wine_env + "wineserver -w";
  for (const auto& [variable, value] : user_environment) {
    make += " && " + wine_env + kWine.string() + " reg add 'HKCU\\Environment' /v " +
            shell_quoted(variable) + " /t REG_SZ /d " + shell_quoted(value) + " /f";
  }
  // The marker comes last in the && chain: a step that fails leaves none, and the next call starts
  // over from rm -rf.
  make += " && " + wine_env + "wineserver -w && printf %s " + shell_quoted(key) + " > " +
          shell_quoted((prefix / ".velmo-made").string());
  const fs::path log = root / (name + ".log");
  // One test program makes it; the others wait on the lock and find it made.
  const std::string command = "exec 9>" + shell_quoted((root / (name + ".lock")).string()) +
                              " && flock 9 && " + "if [ \"$(cat " +
                              shell_quoted((prefix / ".velmo-made").string()) +
                              " 2>/dev/null)\" != " + shell_quoted(key) + " ]; then ( " + make +
                              " ) >" + shell_quoted(log.string()) + " 2>&1; fi";
  // When the marker matches, the shell's "if" runs nothing and exits 0, so a ready prefix counts
  // as success.
  if (testing::run_command(command) != 0) {
    if (why != nullptr) {
      *why = "the Wine prefix " + prefix.string() + " could not be made:\n" +
             (fs::exists(log) ? testing::read_file(log) : std::string());
    }
    return {};
  }
  return prefix;
}

fs::path default_prefix(std::string* why) { return wine_prefix("default", {}, why); }

// Without a code page, find gives npos and substr keeps the whole row.
std::string host_line(const std::string& row) { return row.substr(0, row.find(", code page")); }

std::string code_page(const std::string& row) {
  const std::size_t at = row.find(", code page ");
  // 12 is the length of ", code page ".
  return at == std::string::npos ? "none" : row.substr(at + 12);
}

bool host_status_printed(testing::Tmux& pane, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // The cursor first: the row read after it is at least as far on.
    const bool cursor_past = std::atoi(pane.show("#{cursor_y}").c_str()) > 1;
    const std::string row = testing::pane_lines(pane.pane())[1];
    if (cursor_past && row.starts_with("host: status ")) return true;
    // Checked after the read, so even zero seconds gets one look.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace velmo::wine
