// The Windows programs' --version under Wine, and their version resource and manifest read back
// from the .exe by the mingw resource compiler: the version is the project's in both, and the
// programs ask for no elevation.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/e2e_support.h"
#include "support/test_support.h"
#include "windows/wine_support.h"

namespace velmo::testing {
namespace {

// zlib, libzip, libpq, MariaDB Connector/C, libsodium, and OpenSSL, which both client libraries
// speak TLS through.
constexpr std::size_t kLibraryLines = 6;

std::string without_carriage_return(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The value of VALUE "name" in the resource script that windres makes of `exe`.
std::string resource_value(const std::string& script, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(script, match, std::regex("VALUE \"" + name + "\", \"([^\"]*)\""))) {
    return "(no " + name + ")";
  }
  return match[1];
}

class WineVersion : public ::testing::TestWithParam<std::string> {};

TEST_P(WineVersion, OptionAndResourceTellTheProjectVersion) {
  const std::string program = GetParam();
  VELMO_REQUIRE_WINE(program + ".exe");
  std::string why;
  const fs::path prefix = wine::default_prefix(&why);
  ASSERT_FALSE(prefix.empty()) << why;

  testing::TempDir folder;
  const RunOutcome outcome =
      run_program(wine::kWine, {wine::windows_program(program + ".exe").string(), "--version"},
                  folder.path(), {},
                  {{"WINEDEBUG", "-all"},
                   {"WINEPREFIX", prefix.string()},
                   {"VELMOATUALIZA_CONF", wine::windows_path(folder.path() / "missing.conf")}},
                  120);
  ASSERT_EQ(outcome.status, 0) << outcome.transcript() << outcome.errors;
  ASSERT_GE(outcome.lines.size(), 2 + kLibraryLines) << outcome.transcript();
  EXPECT_EQ(without_carriage_return(outcome.lines[0]), program + " " + VELMO_PROJECT_VERSION);
  EXPECT_TRUE(std::regex_match(without_carriage_return(outcome.lines[1]),
                               std::regex("commit [0-9a-f]{40}(-modified)?")))
      << outcome.lines[1];
  EXPECT_TRUE(without_carriage_return(outcome.lines[5]).starts_with("MariaDB Connector/C 3."))
      << outcome.transcript();
  EXPECT_TRUE(without_carriage_return(outcome.lines[7]).starts_with("OpenSSL 3."))
      << outcome.transcript();
  // Each library built here says which Debian source package, at which revision, it is.
  const std::regex built_from(R"(.+ [0-9][^ ]* \(Debian [a-z0-9.+-]+ [0-9][^ ]*-[^ ]+\))");
  for (std::size_t i = 2; i < 2 + kLibraryLines; ++i) {
    EXPECT_TRUE(std::regex_match(without_carriage_return(outcome.lines[i]), built_from))
        << outcome.lines[i];
  }
  EXPECT_TRUE(testing::file_names(folder.path()).empty());

  const std::string script = testing::command_output(
      "x86_64-w64-mingw32-windres -O rc -i " +
      testing::shell_quoted(wine::windows_program(program + ".exe").string()));
  const std::string version = VELMO_PROJECT_VERSION;
  EXPECT_EQ(resource_value(script, "ProductVersion"), version) << script;
  EXPECT_EQ(resource_value(script, "FileVersion"), version);
  EXPECT_EQ(resource_value(script, "ProductName"), "VelmoAtualiza");
  EXPECT_EQ(resource_value(script, "OriginalFilename"), program + ".exe");
  std::string numeric = version;
  for (std::size_t at = numeric.find('.'); at != std::string::npos; at = numeric.find('.', at)) {
    numeric.replace(at, 1, ", ");
  }
  EXPECT_NE(script.find(" FILEVERSION " + numeric + ", 0\n"), std::string::npos) << script;
  // The manifest: no elevation, and Windows 10 and 11 among the systems it was made for.
  EXPECT_TRUE(
      std::regex_search(script, std::regex("requestedExecutionLevel level=\"\"asInvoker\"\"")))
      << script;
  EXPECT_NE(script.find("8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Programs, WineVersion, ::testing::ValuesIn(kPrograms), program_test_name);

}  // namespace
}  // namespace velmo::testing
