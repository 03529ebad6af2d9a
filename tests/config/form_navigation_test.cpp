// The configuration form on the virtual screen: its drawing, moving through it with the
// server skips, the connection defaults, the checks and the limits of the file format.
#include <gtest/gtest.h>

#include "config/current_folder.h"
#include "config/form.h"
#include "config/velmo_ini_writer.h"
#include "console/layout.h"
#include "form_fixture.h"

namespace velmo::config {
namespace {

using testing::FormRun;
using testing::Place;
using K = console::Key::Kind;
namespace t = testing;

std::string padded(std::string text, std::size_t width) {
  text.resize(std::max(width, text.size()), ' ');
  return text;
}

// The keys that take a create-mode form from the role entry, as a station ("E"), to the
// database type entry, leaving every network entry as it opened.
void station_to_type(FormRun& f) {
  f.type("E");
  f.press(K::Enter, 7);
}

TEST(ConfigForm, DrawsTheWholeScreenWithEveryPromptInPlace) {
  FormRun f;
  console::COMECAR_TELA_INICIAL_N_VERSAO(f.con);
  f.press(K::Esc);
  FormState state = open_form_state(f.run, kCreateMode);
  ASSERT_EQ(edit_form(state), console::FormResult::Abandoned);
  ASSERT_FALSE(f.keys.seen.empty());
  const console::Screen& s = f.keys.seen.front();

  EXPECT_EQ(s.row_text(0), padded(std::string(29, ' ') + ">>> VELMO SISTEMAS <<<", 80));
  const console::Attr status = console::parse_colour(f.con.vcor_status).standard;
  const console::Attr standard = console::parse_colour(f.con.vcor_padrao).standard;
  EXPECT_EQ(s.at(0, 0).attr, status);
  EXPECT_EQ(s.at(0, 79).attr, status);
  EXPECT_EQ(s.row_text(2).substr(2, 8), "VELMO   ");
  EXPECT_EQ(static_cast<unsigned char>(s.at(1, 0).ch), 0xDA);
  EXPECT_EQ(static_cast<unsigned char>(s.at(23, 79).ch), 0xD9);
  EXPECT_EQ(s.row_text(4).substr(56, 21), "Versao Banco de Dados");
  const std::string folder = NOME_DO_DIRETORIO_ATUAL();
  EXPECT_EQ(s.row_text(4).substr(5, 18 + folder.size()), "Diretorio Local.: " + folder);
  EXPECT_EQ(s.at(4, 5).attr, standard);

  struct Row {
    int row, col;
    std::string text;
  };
  const Row rows[] = {
      {9, 5, "Servidor/Estacao..........: S"},
      {10, 5, "Ip do Servidor............: " + std::string(15, ' ')},
      {11, 5, "Letra do Mapeamento.......: N"},
      {11, 40, "Manter o Mapeamento? S/N..: S"},
      {12, 5, "Nome do Compartilhamento..:"},
      {13, 5, "Diretorio Servidor.:"},
      {14, 5, "Atualizar Executaveis da Estacao (Automaticamente/Manual).: A"},
      {15, 5, "Atualizar rorazevi.exe ? S/N.: S"},
      {17, 5, "(P-Postgresql / M-MySql)....:  "},
      {18, 5, "LocalHost ou IP do Servidor.:"},
      {19, 5, "Usuario do B.D..............:"},
      {20, 5, "Senha do Usuario do B.D.....:"},
      {21, 5, "Banco de Dados (DataBase)...:"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(s.row_text(r.row).substr(r.col, r.text.size()), r.text) << "row " << r.row;
  }
  EXPECT_EQ(s.row_text(24).find("ESC-Volta       Alt_F-Ajuda       F2-Tabelas"), 18u);
  // The cursor starts on the role entry, which is shown in the enhanced colour.
  EXPECT_EQ((Place{s.cursor_row(), s.cursor_col()}), t::kRole);
  EXPECT_EQ(s.at(9, 33).attr, console::parse_colour(f.con.vcor_padrao).enhanced);
}

TEST(ConfigForm, EscPutsTheScreenBackAndReturnsFalse) {
  FormRun f;
  console::COMECAR_TELA_INICIAL_N_VERSAO(f.con);
  std::vector<std::string> before;
  for (int r = 0; r < console::Screen::kRows; ++r) before.push_back(f.con.screen.row_text(r));
  f.type("E");
  f.press(K::Esc);
  EXPECT_FALSE(CRIAR_O_ARQ_VELMO_INI(f.run, kCreateMode));
  for (int r = 0; r < console::Screen::kRows; ++r) EXPECT_EQ(f.con.screen.row_text(r), before[r]);
  EXPECT_EQ(f.con.screen.cursor_shape(), console::CursorShape::Hidden);
  EXPECT_FALSE(std::filesystem::exists("velmo.ini"));
}

TEST(ConfigForm, OnAServerTheNetworkEntriesArePassedOverBothWays) {
  FormRun f;
  f.press(K::Enter);  // role "S": on to the type entry
  f.type("P");
  f.press(K::Up);  // host -> type
  f.press(K::Up);  // back over the same entries to the role
  f.press(K::Enter);
  f.press(K::Esc);
  FormState state = open_form_state(f.run, kCreateMode);
  EXPECT_EQ(edit_form(state), console::FormResult::Abandoned);
  EXPECT_EQ(f.cursor_trail(),
            (std::vector<Place>{t::kRole, t::kType, t::kHost, t::kType, t::kRole, t::kType}));
  // The server folder entry shows the local folder, the other network entries kept theirs.
  const std::string folder = NOME_DO_DIRETORIO_ATUAL();
  EXPECT_EQ(f.keys.seen[1].row_text(13).substr(26, folder.size() + 1), folder + " ");
  EXPECT_EQ(trim_blanks(state.values.server_folder), folder);
  EXPECT_EQ(state.values.server_address, std::string(15, ' '));
  EXPECT_EQ(state.values.drive_letter, "N");
  EXPECT_EQ(state.values.share, std::string(40, ' '));
}

TEST(ConfigForm, AStationVisitsEveryEntryInTurn) {
  FormRun f;
  f.type("E");
  f.press(K::Enter, 7);
  f.type("P");
  f.press(K::Enter, 3);
  f.press(K::Esc);
  FormState state = open_form_state(f.run, kCreateMode);
  EXPECT_EQ(edit_form(state), console::FormResult::Abandoned);
  EXPECT_EQ(f.cursor_trail(),
            (std::vector<Place>{t::kRole, t::kAddress, t::kDrive, t::kKeep, t::kShare, t::kFolder,
                                t::kMode, t::kConsole, t::kType, t::kHost, t::kUser, t::kPassword,
                                t::kDatabase}));
  EXPECT_EQ(state.values.server_folder, std::string(40, ' '));
}

TEST(ConfigForm, TypeLoadsItsDefaultsInCreateModeUntilAnAttempt) {
  FormRun f;
  f.deploy.default_database_password = "padrao-1";
  station_to_type(f);
  f.type("P");
  f.press(K::Enter);       // host kept
  f.fill("operador", 33);  // user typed over the default
  f.press(K::Up, 3);       // password -> user -> host -> type
  f.type("M");             // the other type: its defaults replace the typed user
  f.press(K::Esc);
  FormState state = open_form_state(f.run, kCreateMode);
  ASSERT_EQ(edit_form(state), console::FormResult::Abandoned);
  EXPECT_EQ(state.values.type, "M");
  EXPECT_EQ(state.values.host, padded("localhost", 33));
  EXPECT_EQ(state.values.user, padded("root", 33));
  EXPECT_EQ(state.values.password, padded("padrao-1", 20));
  EXPECT_EQ(state.values.database, padded("velmo", 33));

  // The same type again, before any attempt, loads the defaults over typed values too.
  FormRun g;
  station_to_type(g);
  g.type("P");
  g.fill("10.0.0.7", 33);
  g.press(K::Up, 2);  // user -> host -> type
  g.type("P");
  g.press(K::Esc);
  FormState again = open_form_state(g.run, kCreateMode);
  ASSERT_EQ(edit_form(again), console::FormResult::Abandoned);
  EXPECT_EQ(again.values.host, padded("127.0.0.1", 33));
  EXPECT_EQ(again.values.user, padded("postgres", 33));
  EXPECT_EQ(again.values.password, padded(g.deploy.default_database_password, 20));
  EXPECT_EQ(again.values.database, padded("velmo", 33));
}

TEST(ConfigForm, AfterAnAttemptOnlyAChangedTypeLoadsDefaults) {
  FormRun f;
  f.press(K::Enter);  // server: straight to the type entry
  f.type("P");        // the same type as the last attempt
  f.press(K::Up, 2);  // host -> type -> role
  f.press(K::Enter);
  f.type("M");  // another type
  f.press(K::Esc);
  FormState state = open_form_state(f.run, kCreateMode);
  state.values.host = padded("10.1.1.1", 33);
  state.values.user = padded("typed", 33);
  state.last_tried = DatabaseAttempt{"P", "typed", "", "velmo", "10.1.1.1"};
  ASSERT_EQ(edit_form(state), console::FormResult::Abandoned);
  EXPECT_EQ(f.cursor_trail(), (std::vector<Place>{t::kRole, t::kType, t::kHost, t::kType, t::kRole,
                                                  t::kType, t::kHost}));
  EXPECT_EQ(state.values.host, padded("localhost", 33));
  EXPECT_EQ(state.values.user, padded("root", 33));
}

TEST(ConfigForm, ABlankOrUnknownTypeKeepsTheCursorUntilEsc) {
  FormRun f;
  f.press(K::Enter);  // to the blank type entry
  f.press(K::Enter);
  f.press(K::Down);
  f.press(K::PageDown);
  f.type("X");
  f.press(K::Up);
  f.press(K::Esc);
  FormState state = open_form_state(f.run, kCreateMode);
  EXPECT_EQ(edit_form(state), console::FormResult::Abandoned);
  EXPECT_EQ(f.cursor_trail(), (std::vector<Place>{t::kRole, t::kType, t::kType, t::kType, t::kType,
                                                  t::kType, t::kType}));
}

}  // namespace
}  // namespace velmo::config
