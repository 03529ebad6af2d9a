// Drive letters as folders under the drive root, and the mapping command run without a shell.
#include "platform/drive.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace velmo::platform {
namespace {
namespace fs = std::filesystem;
using velmo::testing::read_file;
using velmo::testing::TempDir;
using velmo::testing::write_file;

TEST(Drive, LetterStandsForAFolderUnderTheRoot) {
#ifdef _WIN32
  GTEST_SKIP() << "On Windows a drive letter is the system's own drive, not a folder";
#endif
  // The letter is upper-cased before it is joined to the root, so 'f' gives /mnt/velmo/F and a
  // drive has one folder whichever case is asked for.
  EXPECT_EQ(drive_folder("/mnt/velmo", 'f'), fs::path("/mnt/velmo/F"));
  EXPECT_EQ(drive_folder("/mnt/velmo", 'Z'), fs::path("/mnt/velmo/Z"));
  // Anything but a letter gives an empty path. Joined as they are, '.' would name the root itself
  // and '/' the top of the file system. A failure prints the character's code, since '\0' and ' '
  // would not show.
  for (char odd : {'/', '.', '1', ' ', '\0', '\\'}) {
    EXPECT_TRUE(drive_folder("/mnt/velmo", odd).empty()) << int(odd);
  }
  // With no root the answer is empty too, not a relative "F" that would depend on the current
  // folder.
  EXPECT_TRUE(drive_folder("", 'F').empty());

  TempDir dir;
  // A drive answers once its folder exists: the same question fails before the directory is made
  // and succeeds after it. An empty path, as a refused letter gives, never answers.
  EXPECT_FALSE(drive_answers(drive_folder(dir.path().string(), 'F')));
  fs::create_directory(dir.path() / "F");
  EXPECT_TRUE(drive_answers(drive_folder(dir.path().string(), 'f')));
  EXPECT_FALSE(drive_answers({}));
}

TEST(Drive, ServerFolderLiesUnderTheDrive) {
  const fs::path drive = "/mnt/velmo/F";
  // Both kinds of slash separate folders, and those at the ends are dropped. A leading one must
  // not survive, because joining an absolute path with the / operator would discard the drive.
  // Letter case is kept.
  EXPECT_EQ(folder_on_drive(drive, "\\VELMO\\DADOS\\"), fs::path("/mnt/velmo/F/VELMO/DADOS"));
  EXPECT_EQ(folder_on_drive(drive, "velmo/dados"), fs::path("/mnt/velmo/F/velmo/dados"));
  EXPECT_EQ(folder_on_drive(drive, "\\"), drive);
  // A ".." would climb out of the drive, so the whole folder is refused rather than shortened.
  EXPECT_FALSE(folder_on_drive(drive, "\\..\\etc\\").has_value());
  EXPECT_FALSE(folder_on_drive({}, "\\VELMO\\").has_value());
}

TEST(Drive, MappingCommandGetsFolderAddressAndShare) {
#ifdef _WIN32
  GTEST_SKIP() << "On Windows the drive is mapped with \"net use\", not the deployment's command";
#endif
  TempDir dir;
  const fs::path command = dir.path() / "map-drive";
  const fs::path out = dir.path() / "args.txt";
  // The brackets show where each argument ends, so a share split at its space would read
  // <velmo><share>. The mkdir makes the folder that drive_answers looks for below, and its status
  // is the script's.
  write_file(command, "#!/bin/sh\nprintf '<%s>' \"$@\" > '" + out.string() + "'\nmkdir \"$1\"\n");
  fs::permissions(command, fs::perms::owner_all);
  const fs::path folder = dir.path() / "F";

  EXPECT_EQ(map_drive(command.string(), folder, "10.0.0.5", "velmo share"), 0);
  EXPECT_EQ(read_file(out), "<" + folder.string() + "><10.0.0.5><velmo share>");
  EXPECT_TRUE(drive_answers(folder));
  // Without a command or a folder the result is -1, which no exit status of the command can be.
  EXPECT_EQ(map_drive("", folder, "10.0.0.5", "velmo"), -1);
  EXPECT_EQ(map_drive(command.string(), {}, "10.0.0.5", "velmo"), -1);
}

// The names get the checks of the Windows command on Linux too: what "net use" would refuse,
// and anything the mapping command would take for an option, never reaches it.
TEST(Drive, MappingCommandNeverSeesANameTheChecksRefuse) {
  TempDir dir;
  const fs::path command = dir.path() / "map-drive";
  const fs::path out = dir.path() / "args.txt";
  // The redirection creates the output file even when no arguments come, so its absence proves
  // that the script did not run.
  write_file(command, "#!/bin/sh\nprintf '<%s>' \"$@\" > '" + out.string() + "'\n");
  fs::permissions(command, fs::perms::owner_all);
  // Each row spoils one value and leaves the other acceptable, so the refusal can come only from
  // the spoiled one.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"10.0.0.5; reboot", "velmo"},
      {"10.0.0.5", "velmo;touch pwned"},
      {"-oProxyCommand=x", "velmo"},
      {"10.0.0.5", "--help"},
      {"10.0.0.5", "-"},
      {"", "velmo"},
      {"10.0.0.5", ""},
      {"srv\\c$", "velmo"},
  };
  for (const auto& [address, share] : refused) {
    EXPECT_EQ(map_drive(command.string(), dir.path() / "F", address, share), -1)
        << address << " " << share;
    EXPECT_FALSE(fs::exists(out)) << address << " " << share;
  }
}

// The Windows mapping command: the letter, the address and the share as given, or nothing
// when a value would make the command interpreter run more than "net use".
TEST(Drive, NetUseCommandKeepsToNamesTheInterpreterCannotReadAsMore) {
  struct Case {
    char letter;
    std::string address, share;
    std::optional<std::string> command;
  };
  // A space is accepted in the share, which then puts the whole \\server\share in quotes, but not
  // in the address. A hyphen is refused only at the start: servidor-01.local passes, -srv does
  // not.
  const std::vector<Case> cases = {
      {'f', "10.0.0.5", "velmo", "net use F: \\\\10.0.0.5\\velmo"},
      {'Q', "servidor-01.local", "VELMO_DADOS$", "net use Q: \\\\servidor-01.local\\VELMO_DADOS$"},
      {'G', "srv", "dados da empresa", "net use G: \"\\\\srv\\dados da empresa\""},
      {'G', "srv", "Gest\x84o", "net use G: \\\\srv\\Gest\x84o"},  // a CP850 letter
      {'1', "srv", "velmo", std::nullopt},
      {'F', "", "velmo", std::nullopt},
      {'F', "srv", "", std::nullopt},
      {'F', "srv", "velmo&del *.*", std::nullopt},
      {'F', "srv", "velmo|x", std::nullopt},
      {'F', "srv", "velmo\"x", std::nullopt},
      {'F', "srv", "%PATH%", std::nullopt},
      {'F', "srv", "velmo^", std::nullopt},
      {'F', "srv", "a\\b", std::nullopt},
      {'F', "srv x", "velmo", std::nullopt},
      {'F', "srv&x", "velmo", std::nullopt},
      {'F', "srv\\c$", "velmo", std::nullopt},
      {'F', "-srv", "velmo", std::nullopt},
      {'F', "srv", "-velmo", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(net_use_command(c.letter, c.address, c.share), c.command)
        << c.letter << " " << c.address << " " << c.share;
  }
}

}  // namespace
}  // namespace velmo::platform
