// Stop signals to the real program in a real terminal (tmux): quit typed at the configuration
// form, and terminate sent while the update executable runs. Either way the terminal is given
// back as it was (screen, mouse reporting, keypad, tty modes), and the run ends by the signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "e2e/e2e_support.h"
#include "platform/folder_lock.h"

namespace velmo::testing {
namespace {

using testing::Engine;

template <typename Ready>
bool eventually(Ready ready, int seconds = 120) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The shell command that runs the launcher in an 80x25 pane, in `folder`. The shell keeps the
// tty modes of before and after the run, the launcher's process id and the run's exit status in
// `record`, then stays, so that the pane's state after the run can be read.
std::string launcher_in_terminal(const fs::path& folder, const fs::path& record,
                                 const std::vector<std::string>& args) {
  const std::string r = testing::shell_quoted(record.string());
  std::string launcher = "exec " + testing::shell_quoted(launcher_binary().string());
  for (const auto& arg : args) launcher += " " + testing::shell_quoted(arg);
  // The shell's own traps let it live through the keys it sends along, and, unlike an ignored
  // signal, do not pass to the launcher.
  const std::string script = "trap true INT QUIT; cd " + testing::shell_quoted(folder.string()) +
                             "; stty -g > " + r +
                             "/before; export LANG=C.UTF-8 LC_ALL=C.UTF-8 VELMOATUALIZA_CONF=" +
                             testing::shell_quoted(deployment_settings_file().string()) +
                             "; sh -c 'echo $$ > " + r + "/launcher; " + launcher +
                             "'; echo $? > " + r + "/status; stty -g > " + r + "/after; sleep 600";
  return "sh -c " + testing::shell_quoted(script);
}

// The launcher's process id once it runs; -1 when it never started.
int launcher_pid(const fs::path& record) {
  if (!eventually([&] { return !testing::read_file(record / "launcher").empty(); })) return -1;
  return std::stoi(testing::read_file(record / "launcher"));
}

void expect_terminal_given_back(Tmux& tmux, const fs::path& record) {
  // The shell makes the file before stty has written into it: wait for the whole line.
  ASSERT_TRUE(eventually([&] {
    const std::string after = testing::read_file(record / "after");
    return !after.empty() && after.back() == '\n';
  })) << tmux.pane();
  EXPECT_EQ(testing::read_file(record / "after"), testing::read_file(record / "before"));
  EXPECT_EQ(tmux.flag("alternate_on"), "0\n");
  EXPECT_EQ(tmux.flag("mouse_any_flag"), "0\n");
  EXPECT_EQ(tmux.flag("keypad_flag"), "0\n");
  EXPECT_EQ(tmux.flag("keypad_cursor_flag"), "0\n");
  EXPECT_EQ(tmux.flag("cursor_flag"), "1\n");
}

// Ctrl-\ at the configuration form of a folder without velmo.ini.
TEST(StopSignal, QuitTypedAtTheFormGivesTheTerminalBack) {
  ASSERT_FALSE(testing::command_output("command -v tmux").empty()) << "tmux is needed";
  testing::TempDir folder, record;
  Tmux tmux(record.path(),
            launcher_in_terminal(folder.path(), record.path(), {"ve180503.windows"}));
  const int pid = launcher_pid(record.path());
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(eventually([&] { return tmux.flag("alternate_on") == "1\n"; }));
  ASSERT_TRUE(eventually([&] { return tmux.pane().find("Banco de Dados") != std::string::npos; }))
      << tmux.pane();
  tmux.keys("'C-\\'");

  ASSERT_NO_FATAL_FAILURE(expect_terminal_given_back(tmux, record.path()));
  EXPECT_EQ(testing::read_file(record.path() / "status"), std::to_string(128 + SIGQUIT) + "\n");
  EXPECT_FALSE(fs::exists(folder.path() / "velmo.ini"));
  EXPECT_FALSE(fs::exists(folder.path() / "core"));
}

class StopSignalInTerminal : public ::testing::TestWithParam<Engine> {
 protected:
  StopSignalInTerminal() : db_(GetParam()), folder_(db_) {}
  void SetUp() override {
    VELMO_REQUIRE_DATABASE(db_);
    std::string message;
    ASSERT_TRUE(folder_.install(&message)) << message;
  }
  testing::TestDatabase db_;
  ProductFolder folder_;
  testing::TempDir record_, stand_in_;
};

// Terminate while the update executable holds the terminal: it is passed on, the run judges
// and cleans up, and the terminal comes back to the shell as it was.
TEST_P(StopSignalInTerminal, TerminateWhileTheUpdateRunsCleansUpAndGivesTheTerminalBack) {
  ASSERT_FALSE(testing::command_output("command -v tmux").empty()) << "tmux is needed";
  folder_.write(
      "ve180503.windows",
      version_package("ve180503.zip",
                      {{"VelmoAtu.exe", waiting_update_executable(false, stand_in_.path())},
                       {"ver180503.vel", "update data\n"}},
                      package_password_for("180503")));
  const auto before = folder_.names();
  Tmux tmux(record_.path(),
            launcher_in_terminal(folder_.path(), record_.path(), {"ve180503.windows"}));
  const int pid = launcher_pid(record_.path());
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(eventually([&] { return fs::exists(stand_in_.path() / "running"); })) << tmux.pane();
  ASSERT_EQ(kill(pid, SIGTERM), 0);

  ASSERT_NO_FATAL_FAILURE(expect_terminal_given_back(tmux, record_.path()));
  EXPECT_EQ(testing::read_file(record_.path() / "status"), std::to_string(128 + SIGTERM) + "\n");
  EXPECT_EQ(testing::read_file(stand_in_.path() / "signal"), "TERM\n");
  const int update_pid = std::stoi(testing::read_file(stand_in_.path() / "pid"));
  EXPECT_NE(kill(update_pid, 0), 0) << "the update executable outlived the launcher";
  std::set<std::string> added;
  for (const auto& name : folder_.names()) {
    // The folder's lock file stays once a run has made it (folder_lock_test looks at it).
    if (!before.count(name) && name != platform::kFolderLockName) added.insert(name);
  }
  EXPECT_EQ(added, std::set<std::string>{"inicio_atul.vel"});
  EXPECT_TRUE(folder_.has("ve180503.windows"));
}

INSTANTIATE_TEST_SUITE_P(Engines, StopSignalInTerminal, ::testing::ValuesIn(testing::engines()),
                         testing::engine_test_name);

}  // namespace
}  // namespace velmo::testing
