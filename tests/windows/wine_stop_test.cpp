// Console control events while the real velmoatualiza.exe applies a package under Wine, in a
// real console (an 80x25 tmux pane, the launcher started by a host that keeps the console
// before and after it). The stand-in update executable gives the launcher the event while it
// runs, as the console would. Ctrl+C is then the command's alone and the run goes on as usual;
// Ctrl+Break, the window closing, logoff and shutdown end the update executable, and the
// launcher judges the start marker, removes what it unpacked, gives the console back and ends
// with the status Windows gives a program that a control event ended. Skipped when the Windows
// build or Wine is missing, unless VELMO_REQUIRE_WINE is set.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "e2e/e2e_support.h"
#include "platform/folder_lock.h"
#include "support/tmux_pane.h"
#include "windows/wine_support.h"

namespace velmo::testing {
namespace {

using wine::code_page;
using wine::host_line;
using wine::windows_path;
using wine::windows_program;

constexpr const char* kInterrupted = "3221225786";  // STATUS_CONTROL_C_EXIT

// The console control events as Windows numbers them.
constexpr int kCtrlC = 0, kCtrlBreak = 1, kClose = 2, kLogoff = 5, kShutdown = 6;

struct StopCase {
  const char* name;
  int event;
  bool after_update;  // given once the stand-in has deleted the marker, else before
  // What follows: the launcher's status, whether the stand-in got to its end, and whether the
  // update counts as completed (the package removed, no marker left).
  const char* status;
  bool update_finished;
  bool completed;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

const StopCase kCases[] = {
    {"CtrlC", kCtrlC, false, "0", true, true},
    {"CtrlBreak", kCtrlBreak, false, kInterrupted, false, false},
    {"WindowClosed", kClose, false, kInterrupted, false, false},
    {"Logoff", kLogoff, false, kInterrupted, false, false},
    {"Shutdown", kShutdown, false, kInterrupted, false, false},
    {"WindowClosedAfterTheUpdateCompleted", kClose, true, kInterrupted, false, true},
};

// Processes still running whose program is `program` (as the command interpreter names it:
// no folder, no extension, any letter case) with `marker` in their environment.
int running(const std::string& program, const std::string& marker) {
  auto lower = [](std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
  };
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string name = testing::read_file(entry.path() / "cmdline");
    name = lower(name.substr(0, name.find_first_of(std::string(" \0", 2))));
    name = name.substr(name.find_last_of("\\/") + 1);
    if (name != lower(program) && name != lower(program) + ".exe") continue;
    if (testing::read_file(entry.path() / "environ").find(marker) != std::string::npos) ++count;
  }
  return count;
}

class WineStopInConsole : public ::testing::Test {
 protected:
  WineStopInConsole() : db_(Engine::PostgreSQL), folder_(db_) {}
  void SetUp() override {
    VELMO_REQUIRE_DATABASE(db_);
    VELMO_REQUIRE_WINE("velmo-console-host.exe");
    ASSERT_FALSE(testing::command_output("command -v tmux").empty()) << "tmux is missing";
    std::string why;
    prefix_ = wine::default_prefix(&why);
    ASSERT_FALSE(prefix_.empty()) << why;
    std::string message;
    ASSERT_TRUE(folder_.install(&message)) << message;
  }

  testing::TestDatabase db_;
  ProductFolder folder_;
  testing::TempDir record_;
  fs::path prefix_;

  // The host running the launcher on ve180503.windows in the product folder, under Wine, with
  // `environment` added and `host_options` given to the host.
  std::string launcher_in_console(const std::string& environment,
                                  const std::string& host_options) const {
    return "cd " + testing::shell_quoted(folder_.path().string()) +
           " && exec env WINEDEBUG=-all WINEPREFIX=" + testing::shell_quoted(prefix_.string()) +
           " LANG=C.UTF-8 LC_ALL=C.UTF-8 VELMOATUALIZA_CONF=" +
           testing::shell_quoted(windows_path(deployment_settings_file())) +
           " VELMO_STANDIN_RECORD=" + testing::shell_quoted(windows_path(record_.path())) + " " +
           environment + server_environment() + " " + wine::kWine.string() + " " +
           testing::shell_quoted(windows_program("velmo-console-host.exe").string()) + " " +
           host_options + " " +
           testing::shell_quoted(windows_program("velmoatualiza.exe").string()) +
           " ve180503.windows";
  }

  void expect_console_given_back(testing::Tmux& pane, const std::string& status) {
    const auto rows = testing::pane_lines(pane.pane());
    EXPECT_EQ(host_line(rows[0]), "host: before the program") << pane.pane();
    EXPECT_EQ(host_line(rows[1]), "host: status " + status) << pane.pane();
    EXPECT_EQ(code_page(rows[1]), code_page(rows[0]));
    EXPECT_EQ(rows[2], "");
    EXPECT_EQ(pane.show("#{cursor_flag} #{cursor_y}"), "1 2\n");
  }

  std::set<std::string> added(const std::set<std::string>& before) const {
    std::set<std::string> names;
    for (const auto& name : folder_.names()) {
      // The folder's lock file stays once a run has made it (folder_lock_test looks at it).
      if (!before.count(name) && name != platform::kFolderLockName) names.insert(name);
    }
    return names;
  }
};

class WineStopEvent : public WineStopInConsole, public ::testing::WithParamInterface<StopCase> {};

TEST_P(WineStopEvent, WhileTheUpdateRunsEndsItJudgesCleansUpAndGivesTheConsoleBack) {
  const StopCase& c = GetParam();
  folder_.write(
      "ve180503.windows",
      version_package("ve180503.zip",
                      {{"VelmoAtu.exe", testing::read_file(windows_program("VelmoAtu.exe"))},
                       {"ver180503.vel", "update data\n"}},
                      package_password_for("180503")));
  const auto before = folder_.names();
  const std::string record = windows_path(record_.path());
  const std::string event_variable =
      c.after_update ? "VELMO_STANDIN_EVENT_AFTER" : "VELMO_STANDIN_EVENT";
  testing::Tmux pane(record_.path(),
                     launcher_in_console(event_variable + "=" + std::to_string(c.event), ""));
  pane.keep_when_ended();

  // The host's second line comes once the launcher has ended.
  ASSERT_TRUE(wine::host_status_printed(pane, 240)) << pane.pane();
  // The launcher got the event; its handler returned only when the event was not a stop.
  const std::string given = "giving " + std::to_string(c.event) + "\n";
  EXPECT_EQ(testing::read_file(record_.path() / "event"),
            c.update_finished ? given + "handled\n" : given);

  // The launcher's end, and the console as it was before it: the host's first line shown
  // again, the code page and a visible cursor below the host's lines.
  expect_console_given_back(pane, c.status);

  // The update executable got to its end only when the event was not a stop, and none is
  // left running.
  EXPECT_EQ(fs::exists(record_.path() / "finished"), c.update_finished);
  EXPECT_EQ(running("VelmoAtu", "VELMO_STANDIN_RECORD=" + record), 0);

  // The marker judged, and the clean-up that follows: the unpacked files are gone either way;
  // the package and the marker stay when the update was not completed.
  EXPECT_EQ(added(before),
            c.completed ? std::set<std::string>{} : std::set<std::string>{"inicio_atul.vel"});
  EXPECT_EQ(folder_.has("ve180503.windows"), !c.completed);
}

// The window closing while the launcher waits for the operator inside the part it must finish
// (the alert that the inner archive cannot be unpacked): the wait ends, what was unpacked is
// removed, and the run ends as for any stop.
TEST_F(WineStopInConsole, WindowClosedAtAnAlertWhileUnpackingEndsTheWaitAndCleansUp) {
  folder_.write("ve180503.windows", zip_archive({{"ve180503.zip", "not an archive\n"}},
                                                package_password_for("180503")));
  const auto before = folder_.names();
  const fs::path pid_file = record_.path() / "pid";
  testing::Tmux pane(
      record_.path(),
      launcher_in_console("", "--pid-file " + testing::shell_quoted(windows_path(pid_file))));
  pane.keep_when_ended();
  pane.wait_for("Erro ao Descompactar ve180503.zip", 240);
  ASSERT_NE(pane.panes_seen.back().find("Erro ao Descompactar ve180503.zip"), std::string::npos)
      << pane.panes_seen.back();
  EXPECT_TRUE(folder_.has("ve180503.zip"));

  std::string pid = testing::read_file(pid_file);
  pid = pid.substr(0, pid.find('\n'));
  const std::string given = testing::command_output(
      "env WINEDEBUG=-all WINEPREFIX=" + testing::shell_quoted(prefix_.string()) + " " +
      wine::kWine.string() + " " +
      testing::shell_quoted(windows_program("velmo-console-host.exe").string()) + " --give 2 " +
      pid + " && echo given");
  ASSERT_EQ(given, "given\n");

  ASSERT_TRUE(wine::host_status_printed(pane, 120)) << pane.pane();
  expect_console_given_back(pane, kInterrupted);
  EXPECT_EQ(added(before), std::set<std::string>{});
  EXPECT_TRUE(folder_.has("ve180503.windows"));
}

INSTANTIATE_TEST_SUITE_P(Events, WineStopEvent, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StopCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace velmo::testing
