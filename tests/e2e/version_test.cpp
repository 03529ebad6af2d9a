// --version on each program as built: name and version, the commit of the source tree, and the
// linked libraries as each reports itself, compared with what the system's own package
// configuration says is installed. Asking for it needs no settings, draws nothing and writes
// nothing, so it runs in an empty folder with the settings file missing.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/e2e_support.h"

namespace velmo::testing {
namespace {

// Each library line in its order, with the pkg-config module that names the installed version.
struct Library {
  const char* name;
  const char* module;
};
constexpr Library kLibraries[] = {
    {"zlib", "zlib"},           {"libzip", "libzip"},
    {"libpq", "libpq"},         {"MariaDB Connector/C", "libmariadb"},
    {"libsodium", "libsodium"}, {"OpenSSL", "libcrypto"},
};

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class VersionOption : public ::testing::TestWithParam<std::string> {};

TEST_P(VersionOption, TellsVersionCommitAndLibrariesWithoutSettingsOrScreen) {
  const std::string program = GetParam();
  testing::TempDir folder;
  const RunOutcome outcome = run_program(
      fs::path(VELMO_BINARY_DIR) / program, {"--version"}, folder.path(), {},
      {{"VELMOATUALIZA_CONF", (folder.path() / "missing.conf").string()}, {"TERM", "xterm"}});
  ASSERT_EQ(outcome.status, 0) << outcome.transcript() << outcome.errors;
  EXPECT_EQ(outcome.errors, "");
  // Nothing written where it ran: no sql1.log, no velmo.ini.
  EXPECT_TRUE(testing::file_names(folder.path()).empty());

  const std::size_t expected_lines = 2 + std::size(kLibraries);
  ASSERT_EQ(outcome.lines.size(), expected_lines) << outcome.transcript();
  EXPECT_EQ(outcome.lines[0], program + " " + VELMO_PROJECT_VERSION);

  const std::string head = trimmed(testing::command_output(
      "git -C " + testing::shell_quoted(VELMO_SOURCE_DIR) + " rev-parse HEAD"));
  ASSERT_EQ(head.size(), 40u) << head;
  EXPECT_TRUE(std::regex_match(outcome.lines[1], std::regex("commit " + head + "(-modified)?")))
      << outcome.lines[1];

  for (std::size_t i = 0; i < std::size(kLibraries); ++i) {
    const std::string installed = trimmed(
        testing::command_output(std::string("pkg-config --modversion ") + kLibraries[i].module));
    ASSERT_FALSE(installed.empty()) << kLibraries[i].module;
    EXPECT_EQ(outcome.lines[2 + i], std::string(kLibraries[i].name) + " " + installed);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, VersionOption, ::testing::ValuesIn(kPrograms),
                         program_test_name);

}  // namespace
}  // namespace velmo::testing
