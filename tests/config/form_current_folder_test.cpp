// The local folder as the form shows it and velmo.ini stores it.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/current_folder.h"
#include "support/test_support.h"

namespace velmo::config {
namespace {

struct FolderCase {
  const char* path;
  const char* add_closing;
  const char* expected;
};

TEST(CurrentFolder, PathsBecomeBackslashItems) {
  const FolderCase cases[] = {
      {"C:\\Velmo\\Dados", "", "\\VELMO\\DADOS"},
      {"C:\\", "", "\\"},
      {"c:\\velmo\\", "", "\\VELMO"},
      {"/", "", "\\"},
      {"/srv/velmo/dados", "", "\\SRV\\VELMO\\DADOS"},
      {"/srv/velmo/dados/", "", "\\SRV\\VELMO\\DADOS"},
      {"/srv/velmo", "S", "\\SRV\\VELMO\\"},
      {"/", "S", "\\"},
      {"C:\\Velmo", "s", "\\VELMO"},  // only an upper-case S asks for the closing backslash
      {"/opt/Velmo-2.0/x_y", "", "\\OPT\\VELMO-2.0\\X_Y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folder_as_item(c.path, c.add_closing), c.expected) << c.path << " " << c.add_closing;
  }
}

TEST(CurrentFolder, ReadsTheProcessFolderInTheConsoleCodePage) {
  testing::TempDir dir;
  const auto folder = dir.path() / "Dados";
  std::filesystem::create_directory(folder);
  {
    testing::InFolder in(folder);
    const auto canonical = std::filesystem::current_path().string();
    EXPECT_EQ(NOME_DO_DIRETORIO_ATUAL(), folder_as_item(canonical));
    EXPECT_EQ(NOME_DO_DIRETORIO_ATUAL().substr(NOME_DO_DIRETORIO_ATUAL().size() - 6), "\\DADOS");
    EXPECT_EQ(NOME_DO_DIRETORIO_ATUAL("S").back(), '\\');
  }
  // A UTF-8 folder name reaches the screen and the file as CP850 bytes (c-cedilla 0x87,
  // a-tilde 0xC6); only the ASCII letters are upper-cased.
  const auto accented = dir.path() / "a\xC3\xA7\xC3\xA3o";
  std::filesystem::create_directory(accented);
  testing::InFolder in(accented);
  const std::string item = NOME_DO_DIRETORIO_ATUAL();
  EXPECT_EQ(item.substr(item.size() - 5), "\\A\x87\xC6O");
}

}  // namespace
}  // namespace velmo::config
