// The names a version package is known by: the rule a package name must fit, the names derived
// from it, the plain start marker and the update command line.
#include <gtest/gtest.h>

#include "startup/package.h"

namespace velmo::startup {
namespace {

struct NameCase {
  const char* name;
  bool fits;
};

class PackageNameRule : public ::testing::TestWithParam<NameCase> {};

TEST_P(PackageNameRule, FitsOnlyAPlainNameWithPrefixVersionAndSystem) {
  EXPECT_EQ(fits_package_name_rule(GetParam().name), GetParam().fits) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, PackageNameRule,
    ::testing::Values(NameCase{"ve180503.windows", true}, NameCase{"VE180503.WINDOWS", true},
                      NameCase{"Ve180503.wInDoWs", true},
                      // Characters after the 16th and the 9th are not looked at.
                      NameCase{"ve180503.windows.old", true}, NameCase{"ve180503xwindows", true},
                      // The version is read as a number: blanks before it, a fraction, or
                      // letters after its digits still make it positive.
                      NameCase{"ve  1234.windows", true}, NameCase{"ve0.0001.windows", true},
                      NameCase{"ve1abcde.windows", true}, NameCase{"ve000000.windows", false},
                      NameCase{"ve-18050.windows", false}, NameCase{"veabcdef.windows", false},
                      NameCase{"ve 0.000.windows", false}, NameCase{"ve180503.linux", false},
                      NameCase{"ve180503.window", false}, NameCase{"xe180503.windows", false},
                      NameCase{"ve180503.windoze", false}, NameCase{"", false},
                      // A folder in front, or a folder name that puts "windows" in place.
                      NameCase{"./ve180503.windows", false},
                      NameCase{"/tmp/ve180503.windows", false}, NameCase{"ve180503/windows", false},
                      NameCase{"ve180503\\windows", false},
                      NameCase{"ve180503.windows/../../x", false}));

TEST(PackageNames, DerivedFromTheNameAsTypedAndTheUpperCasedVersion) {
  const PackageNames upper = package_names("VE180503.WINDOWS");
  EXPECT_EQ(upper.package, "VE180503.WINDOWS");
  EXPECT_EQ(upper.version, "180503");
  EXPECT_EQ(upper.inner_archive, "VE180503.zip");
  EXPECT_EQ(upper.data_file, "ver180503.vel");

  const PackageNames old = package_names("ve180503.windows.old");
  EXPECT_EQ(old.inner_archive, "ve180503.zip");
  EXPECT_EQ(old.data_file, "ver180503.vel");

  const PackageNames lettered = package_names("ve18050a.windows");
  EXPECT_EQ(lettered.version, "18050A");
  EXPECT_EQ(lettered.data_file, "ver18050A.vel");

  EXPECT_EQ(package_names("ve180503xwindows").inner_archive, "ve180503xzip");
}

TEST(StartMarker, DateTwoUnderscoresAndTimeInEighteenCharacters) {
  std::tm when{};
  when.tm_year = 2018 - 1900;
  when.tm_mon = 4;
  when.tm_mday = 3;
  when.tm_hour = 7;
  when.tm_min = 8;
  when.tm_sec = 9;
  EXPECT_EQ(start_marker_text(when), "20180503__07:08:09");
  when.tm_year = 2031 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 31;
  when.tm_hour = 23;
  when.tm_min = 59;
  when.tm_sec = 58;
  EXPECT_EQ(start_marker_text(when), "20311231__23:59:58");
}

TEST(UpdateCommand, RunsTheExtractedExecutableWithItsQuotedAccessArgument) {
  EXPECT_EQ(update_command_line("Atu8Velm"),
            std::optional<std::string>("./VelmoAtu.exe \"Atu8Velm\""));
  EXPECT_EQ(update_command_line("a-b_c.d#"),
            std::optional<std::string>("./VelmoAtu.exe \"a-b_c.d#\""));
}

TEST(UpdateCommand, RefusesAnArgumentTheShellWouldReadOrThatIsNotEightCharacters) {
  for (const char* bad :
       {"Atu8Vel", "Atu8Velmo", "", "Atu\"Velm", "Atu$Velm", "Atu`Velm", "Atu\\Velm", "Atu Velm",
        "Atu%Velm", "Atu!Velm", "Atu\nVelm", "Atu\x80Velm"}) {
    EXPECT_EQ(update_command_line(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace velmo::startup
