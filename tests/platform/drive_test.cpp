// Drive letters as folders under the drive root, and the mapping command run without a shell.
#include "platform/drive.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace velmo::platform {
namespace {
namespace fs = std::filesystem;
using velmo::testing::read_file;
using velmo::testing::TempDir;
using velmo::testing::write_file;

TEST(Drive, LetterStandsForAFolderUnderTheRoot) {
  EXPECT_EQ(drive_folder("/mnt/velmo", 'f'), fs::path("/mnt/velmo/F"));
  EXPECT_EQ(drive_folder("/mnt/velmo", 'Z'), fs::path("/mnt/velmo/Z"));
  for (char odd : {'/', '.', '1', ' ', '\0', '\\'}) {
    EXPECT_TRUE(drive_folder("/mnt/velmo", odd).empty()) << int(odd);
  }
  EXPECT_TRUE(drive_folder("", 'F').empty());

  TempDir dir;
  EXPECT_FALSE(drive_answers(drive_folder(dir.path().string(), 'F')));
  fs::create_directory(dir.path() / "F");
  EXPECT_TRUE(drive_answers(drive_folder(dir.path().string(), 'f')));
  EXPECT_FALSE(drive_answers({}));
}

TEST(Drive, ServerFolderLiesUnderTheDrive) {
  const fs::path drive = "/mnt/velmo/F";
  EXPECT_EQ(folder_on_drive(drive, "\\VELMO\\DADOS\\"), fs::path("/mnt/velmo/F/VELMO/DADOS"));
  EXPECT_EQ(folder_on_drive(drive, "velmo/dados"), fs::path("/mnt/velmo/F/velmo/dados"));
  EXPECT_EQ(folder_on_drive(drive, "\\"), drive);
  EXPECT_FALSE(folder_on_drive(drive, "\\..\\etc\\").has_value());
  EXPECT_FALSE(folder_on_drive({}, "\\VELMO\\").has_value());
}

TEST(Drive, MappingCommandGetsFolderAddressAndShare) {
  TempDir dir;
  const fs::path command = dir.path() / "map-drive";
  const fs::path out = dir.path() / "args.txt";
  write_file(command, "#!/bin/sh\nprintf '<%s>' \"$@\" > '" + out.string() + "'\nmkdir \"$1\"\n");
  fs::permissions(command, fs::perms::owner_all);
  const fs::path folder = dir.path() / "F";

  EXPECT_EQ(map_drive(command.string(), folder, "10.0.0.5; reboot", "velmo share"), 0);
  EXPECT_EQ(read_file(out), "<" + folder.string() + "><10.0.0.5; reboot><velmo share>");
  EXPECT_TRUE(drive_answers(folder));
  EXPECT_EQ(map_drive("", folder, "10.0.0.5", "velmo"), -1);
  EXPECT_EQ(map_drive(command.string(), {}, "10.0.0.5", "velmo"), -1);
}

}  // namespace
}  // namespace velmo::platform
