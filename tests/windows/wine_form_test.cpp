// The real velmoatualiza.exe's configuration form in the Windows console under Wine, in an
// 80x25 terminal (tmux), on both engines: the form's cells and colours, typed values, the
// saved notice's alert box and Esc on it, and the velmo.ini it saved, which the next start
// connects with. Skipped when the Windows build or Wine is missing, unless VELMO_REQUIRE_WINE
// is set.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config/current_folder.h"
#include "config/form_state.h"
#include "e2e/e2e_support.h"
#include "run/scrambling.h"
#include "support/tmux_pane.h"
#include "windows/wine_support.h"

namespace velmo::testing {
namespace {

using testing::Engine;
using testing::PaneCell;
using wine::windows_path;
using wine::windows_program;

constexpr int kRed = 1, kBlue = 4, kCyan = 6;

std::string unscrambled(const fs::path& file) {
  std::string bytes = testing::read_file(file);
  if (!bytes.empty() && bytes.back() == '\x1A') bytes.pop_back();
  return run::CRIPTOGRAFA_DADO(bytes, deployment().data_key, deployment().generator);
}

std::string describe(const PaneCell& cell) {
  return std::string("'") + cell.ch + "' fg " + std::to_string(cell.fg) +
         (cell.bold ? " bold" : "") + " bg " + std::to_string(cell.bg);
}

// Every cell of row `r` from `first` to `last` has `bg` behind bright white.
void expect_row_colours(const std::vector<std::vector<PaneCell>>& cells, int r, int first, int last,
                        int bg, const std::string& when) {
  ASSERT_GT(cells.size(), static_cast<std::size_t>(r)) << when;
  ASSERT_GT(cells[r].size(), static_cast<std::size_t>(last)) << when << " row " << r;
  for (int c = first; c <= last; ++c) {
    const PaneCell& cell = cells[r][c];
    EXPECT_TRUE(cell.bright_white() && cell.bg == bg)
        << when << " row " << r << " column " << c << ": " << describe(cell);
  }
}

// Waits until the form reads the entry on `row`: the cursor shows there. Keys sent before
// that may reach Wine's console while it is still setting the terminal up.
bool reading_row(testing::Tmux& tmux, int row) {
  const std::string wanted = "1 " + std::to_string(row) + "\n";
  for (int i = 0; i < 400; ++i) {
    if (tmux.show("#{cursor_flag} #{cursor_y}") == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class WineConfigForm : public ::testing::TestWithParam<Engine> {};

TEST_P(WineConfigForm, DrawsTheFormAndItsAlertTakesTypedValuesAndSaves) {
  testing::TestDatabase db(GetParam());
  VELMO_REQUIRE_DATABASE(db);
  VELMO_REQUIRE_WINE("velmoatualiza.exe");
  ASSERT_FALSE(testing::command_output("command -v tmux").empty()) << "tmux is missing";
  std::string why;
  const fs::path prefix = wine::default_prefix(&why);
  ASSERT_FALSE(prefix.empty()) << why;
  ProductFolder product(db);
  std::string message;
  ASSERT_TRUE(product.create_base_tables(&message)) << message;
  fs::create_directory(product / "tmp");
  const fs::path status_file = product.outside() / "status";

  testing::Tmux tmux(
      product.outside(),
      "cd " + testing::shell_quoted(product.path().string()) +
          " && env WINEDEBUG=-all WINEPREFIX=" + testing::shell_quoted(prefix.string()) +
          " LANG=C.UTF-8 LC_ALL=C.UTF-8 VELMOATUALIZA_CONF=" +
          testing::shell_quoted(windows_path(deployment_settings_file())) + server_environment() +
          " " + wine::kWine.string() + " " +
          testing::shell_quoted(windows_program("velmoatualiza.exe").string()) + "; echo $? > " +
          testing::shell_quoted(status_file.string()));

  // The form, drawn whole: its texts where the Linux terminal shows them...
  auto rows = pane_rows(tmux.wait_for("Servidor/Estacao..........:", 120));
  ASSERT_GE(rows.size(), 25u) << tmux.panes_seen.back();
  const std::string local = config::folder_as_item(windows_path(product.path()));
  EXPECT_EQ(rows[0].substr(29, 22), ">>> VELMO SISTEMAS <<<") << tmux.panes_seen.back();
  EXPECT_EQ(rows[1], "#" + std::string(78, '#') + "#");
  EXPECT_EQ(rows[4], form_folder_row(local));
  EXPECT_EQ(rows[9].substr(5, 29), "Servidor/Estacao..........: S");
  EXPECT_EQ(rows[11].substr(40, 29), "Manter o Mapeamento? S/N..: S");
  EXPECT_EQ(rows[17].substr(5, 29), "(P-Postgresql / M-MySql)....:");
  EXPECT_EQ(rows[21].substr(5, 29), "Banco de Dados (DataBase)...:");
  EXPECT_NE(rows[24].find("ESC-Volta       Alt_F-Ajuda       F2-Tabelas"), std::string::npos);
  for (int r = 1; r <= 23; ++r) {
    EXPECT_EQ(rows[r][0], '#') << "row " << r;
    EXPECT_EQ(rows[r][79], '#') << "row " << r;
  }
  // ... and its colours: the status row bright white on cyan, the frame and the form bright
  // white on blue.
  auto cells = testing::parse_pane(tmux.pane_with_colours());
  expect_row_colours(cells, 0, 0, 79, kCyan, "form");
  for (int r : {1, 4, 9, 17, 21, 23}) expect_row_colours(cells, r, 0, 32, kBlue, "form");

  // Typed values: a server machine, the engine's letter, then user, password and database.
  // The engine's letter brings its defaults.
  ASSERT_TRUE(reading_row(tmux, 9)) << tmux.show("#{cursor_flag} #{cursor_y}") << tmux.pane();
  tmux.keys("Enter");
  tmux.text(db.type_letter());
  const std::string default_user = GetParam() == Engine::PostgreSQL ? "postgres " : "root ";
  rows = pane_rows(tmux.wait_for(default_user));
  EXPECT_EQ(rows[19].substr(35, default_user.size()), default_user) << tmux.panes_seen.back();
  tmux.text(config::pad_to(db.host(), 33));
  tmux.text(config::pad_to(db.user(), 33));
  tmux.text(config::pad_to(db.password(), 20));
  tmux.text(config::pad_to(db.name(), 33));
  rows = pane_rows(tmux.wait_for("Confirma os Dados ? (S/N)"));
  EXPECT_EQ(rows[18].substr(35, db.host().size() + 1), db.host() + " ") << tmux.panes_seen.back();
  EXPECT_EQ(rows[19].substr(35, db.user().size() + 1), db.user() + " ");
  EXPECT_EQ(rows[20].substr(35, 20), std::string(20, ' ')) << "the password is not shown";
  EXPECT_EQ(rows[21].substr(35, db.name().size()), db.name());
  tmux.text("S");

  // The saved notice in its alert box: the box's cells, red behind bright white, its button.
  rows = pane_rows(tmux.wait_for("Arquivo de Configuracao gravado, entre novamente no", 60));
  const std::string edge = "#" + std::string(53, '#') + "#";
  EXPECT_EQ(rows[9].substr(12, 55), edge) << tmux.panes_seen.back();
  EXPECT_EQ(rows[10].substr(12, 55), "# Arquivo de Configuracao gravado, entre novamente no #");
  EXPECT_EQ(rows[11].substr(12, 55),
            "#" + std::string(23, ' ') + "sistema" + std::string(23, ' ') + "#");
  EXPECT_EQ(rows[12].substr(12, 55), "#" + std::string(53, ' ') + "#");
  EXPECT_EQ(rows[13].substr(12, 55),
            "#" + std::string(24, ' ') + " Ok " + std::string(25, ' ') + "#");
  EXPECT_EQ(rows[14].substr(12, 55), edge);
  // Beside the box the form is still there.
  EXPECT_EQ(rows[9].substr(0, 12), "#    Servido");
  EXPECT_EQ(rows[18].substr(5, 29), "LocalHost ou IP do Servidor.:");
  cells = testing::parse_pane(tmux.pane_with_colours());
  for (int r = 9; r <= 14; ++r) {
    ASSERT_GT(cells[r].size(), 67u) << "row " << r;
    for (int c : {12, 13, 30, 50, 66}) {
      EXPECT_EQ(cells[r][c].bg, kRed)
          << "box row " << r << " column " << c << ": " << describe(cells[r][c]);
    }
  }
  // The chosen button on blue, as the curses back end shows it.
  for (int c = 37; c <= 40; ++c) {
    EXPECT_TRUE(cells[13][c].bright_white() && cells[13][c].bg == kBlue)
        << "button column " << c << ": " << describe(cells[13][c]);
  }
  EXPECT_EQ(tmux.show("#{cursor_flag}"), "0\n");  // no cursor while the box waits

  // Esc closes the box; the run ends.
  tmux.keys("Escape");
  // The shell writes the status after the program has ended.
  std::error_code no_file;
  for (int i = 0; i < 1200 && (fs::file_size(status_file, no_file) == 0 || no_file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(status_file)) << tmux.pane();
  EXPECT_EQ(testing::read_file(status_file), "0\n");
  for (const auto& pane : tmux.panes_seen) EXPECT_EQ(pane.find(db.password()), std::string::npos);

  // What the form saved.
  const std::string text = unscrambled(product / "velmo.ini");
  EXPECT_EQ(text.substr(0, 188), "-VELMO=" + db.type_letter() + config::pad_to(db.user(), 20) +
                                     config::pad_to(db.password(), 20) +
                                     config::pad_to(db.name(), 20) +
                                     config::pad_to("127.0.0.1", 120));
  EXPECT_EQ(text.substr(188), local + "__S____N____" + local + "\\__S__A__S__NovoCampo __");
}

INSTANTIATE_TEST_SUITE_P(Engines, WineConfigForm, ::testing::ValuesIn(testing::engines()),
                         [](const ::testing::TestParamInfo<Engine>& param) {
                           return testing::engine_name(param.param);
                         });

// A deep product folder stays in its field, cell by cell, as on Linux: the version label beside
// it and the frame's side stay whole. The form comes before any connection.
TEST(WineConfigFormFolder, ADeepFolderEndsBeforeTheVersionLabel) {
  VELMO_REQUIRE_WINE("velmoatualiza.exe");
  ASSERT_FALSE(testing::command_output("command -v tmux").empty()) << "tmux is missing";
  std::string why;
  const fs::path prefix = wine::default_prefix(&why);
  ASSERT_FALSE(prefix.empty()) << why;
  testing::TempDir root;
  const fs::path folder = root.path() / ("product-folder-" + std::string(50, 'f'));
  fs::create_directory(folder);
  const fs::path status_file = root.path() / "status";

  testing::Tmux tmux(
      root.path(),
      "cd " + testing::shell_quoted(folder.string()) +
          " && env WINEDEBUG=-all WINEPREFIX=" + testing::shell_quoted(prefix.string()) +
          " LANG=C.UTF-8 LC_ALL=C.UTF-8 VELMOATUALIZA_CONF=" +
          testing::shell_quoted(windows_path(deployment_settings_file())) + " " +
          wine::kWine.string() + " " +
          testing::shell_quoted(windows_program("velmoatualiza.exe").string()) + "; echo $? > " +
          testing::shell_quoted(status_file.string()));

  const auto rows = pane_rows(tmux.wait_for("Servidor/Estacao..........:", 120));
  ASSERT_GE(rows.size(), 25u) << tmux.panes_seen.back();
  const std::string local = config::folder_as_item(windows_path(folder));
  ASSERT_GT(local.size(), 56u);
  EXPECT_EQ(rows[4], form_folder_row(local)) << tmux.panes_seen.back();

  ASSERT_TRUE(reading_row(tmux, 9)) << tmux.pane();
  tmux.keys("Escape");
  tmux.wait_for("Finalizar ? (S/N)", 60);
  tmux.text("S");
  std::error_code no_file;
  for (int i = 0; i < 1200 && (fs::file_size(status_file, no_file) == 0 || no_file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(status_file)) << tmux.pane();
  EXPECT_EQ(testing::read_file(status_file), "0\n");
}

}  // namespace
}  // namespace velmo::testing
