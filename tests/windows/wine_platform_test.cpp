// The platform's unit tests built for Windows (platform_tests.exe), run under Wine: every one
// passes, and only those of behaviour that is POSIX's alone skip.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "e2e/e2e_support.h"
#include "support/test_support.h"
#include "windows/wine_support.h"

namespace velmo::testing {
namespace {

// Judges the child run by its exit status first, then by the GoogleTest report it printed, since a
// run with skipped tests still ends with 0.
TEST(WinePlatform, TheUnitTestsPassOnWindows) {
  VELMO_REQUIRE_WINE("platform_tests.exe");
  std::string why;
  const fs::path prefix = wine::default_prefix(&why);
  ASSERT_FALSE(prefix.empty()) << why;

  testing::TempDir folder;
  const RunOutcome outcome =
      run_program(wine::kWine, {wine::windows_program("platform_tests.exe").string()},
                  folder.path(), {}, {{"WINEDEBUG", "-all"}, {"WINEPREFIX", prefix.string()}}, 300);
  ASSERT_EQ(outcome.status, 0) << outcome.transcript() << outcome.errors;

  std::smatch match;
  int passed = 0;
  std::set<std::string> skipped;
  // regex_match must cover the whole line, so `\r?` allows for a Windows line end; "[  PASSED  ]
  // 62 tests." gives 62.
  const std::regex passed_line(R"(\[  PASSED  \] (\d+) tests?\.\r?)");
  // Takes only the bare names of the closing summary: a line with a time after the name, or the
  // "10 tests, listed below:" count, has spaces that `\S+` cannot match.
  const std::regex skipped_line(R"(\[  SKIPPED \] (\S+)\r?)");
  for (const std::string& line : outcome.lines) {
    if (std::regex_match(line, match, passed_line)) passed = std::stoi(match[1]);
    if (std::regex_match(line, match, skipped_line)) skipped.insert(match[1]);
  }
  // A lower bound, so added tests do not break it; without a summary line `passed` stays 0 and
  // this fails.
  EXPECT_GE(passed, 62) << outcome.transcript();
  const std::set<std::string> posix_only = {
      "ZipExtract.WriteFailureLeavesNoPartialFile",
      "ZipExtract.EntryLargerThanTheFreeSpaceIsRefusedBeforeAByteIsWritten",
      "ZipExtract.FullOrReadOnlyFolderTellsWhy",
      "RunShellCommand.CommandRunsInAProcessGroupOfItsOwn",
      "RunShellCommand.StopSignalIsPassedOnAndTheWholeGroupAwaited",
      "TextFiles.WhatCannotBeReadReadsAsNothingWithoutWaiting",
      "AppendToFile.OnlyAnOrdinaryFileTakesTheLine",
      "FileStamps.LastWriteInLocalTimeAndSize",
      "Drive.LetterStandsForAFolderUnderTheRoot",
      "Drive.MappingCommandGetsFolderAddressAndShare",
  };
  // Equality works both ways: an unexpected skip fails, and so does a listed test that ran or was
  // renamed.
  EXPECT_EQ(skipped, posix_only) << outcome.transcript();
}

}  // namespace
}  // namespace velmo::testing
