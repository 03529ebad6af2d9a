// The configuration form on the virtual screen: its drawing, moving through it with the
// server skips, the connection defaults, the checks and the limits of the file format.
#include <gtest/gtest.h>

#include "config/current_folder.h"
#include "config/form.h"
#include "config/form_state.h"
#include "config/velmo_ini_writer.h"
#include "console/layout.h"
#include "form_fixture.h"

namespace velmo::config {
namespace {

using testing::FormRun;
using testing::Place;
using K = console::Key::Kind;
namespace t = testing;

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

  EXPECT_EQ(s.row_text(0), pad_to(std::string(29, ' ') + ">>> VELMO SISTEMAS <<<", 80));
  const console::Attr status = console::parse_colour(f.con.vcor_status).standard;
  const console::Attr standard = console::parse_colour(f.con.vcor_padrao).standard;
  EXPECT_EQ(s.at(0, 0).attr, status);
  EXPECT_EQ(s.at(0, 79).attr, status);
  EXPECT_EQ(s.row_text(2).substr(2, 8), "VELMO   ");
  EXPECT_EQ(static_cast<unsigned char>(s.at(1, 0).ch), 0xDA);
  EXPECT_EQ(static_cast<unsigned char>(s.at(23, 79).ch), 0xD9);
  EXPECT_EQ(s.row_text(4).substr(56, 21), "Versao Banco de Dados");
  const std::string folder = NOME_DO_DIRETORIO_ATUAL();
  // Up to the blank before the version label.
  const std::string shown = folder.substr(0, 32);
  EXPECT_EQ(s.row_text(4).substr(5, 18 + shown.size()), "Diretorio Local.: " + shown);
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
  EXPECT_EQ(state.values.host, pad_to("localhost", 33));
  EXPECT_EQ(state.values.user, pad_to("root", 33));
  EXPECT_EQ(state.values.password, pad_to("padrao-1", 20));
  EXPECT_EQ(state.values.database, pad_to("velmo", 33));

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
  EXPECT_EQ(again.values.host, pad_to("127.0.0.1", 33));
  EXPECT_EQ(again.values.user, pad_to("postgres", 33));
  EXPECT_EQ(again.values.password, pad_to(g.deploy.default_database_password, 20));
  EXPECT_EQ(again.values.database, pad_to("velmo", 33));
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
  state.values.host = pad_to("10.1.1.1", 33);
  state.values.user = pad_to("typed", 33);
  state.last_tried = DatabaseAttempt{"P", "typed", "", "velmo", "10.1.1.1"};
  ASSERT_EQ(edit_form(state), console::FormResult::Abandoned);
  EXPECT_EQ(f.cursor_trail(), (std::vector<Place>{t::kRole, t::kType, t::kHost, t::kType, t::kRole,
                                                  t::kType, t::kHost}));
  EXPECT_EQ(state.values.host, pad_to("localhost", 33));
  EXPECT_EQ(state.values.user, pad_to("root", 33));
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

TEST(ConfigForm, DecliningTheConfirmationDrawsTheFormAgainOnTheRole) {
  FormRun f;
  f.type("E");
  f.fill("10.0.0.5", 15);
  f.press(K::PageDown);  // ends the form from the drive letter entry
  f.type("N");           // "Confirma os Dados ? (S/N)"
  f.press(K::Enter, 2);  // the form again: role, address, on to the drive letter
  f.type("F");
  f.press(K::PageDown);
  f.press(K::Esc);  // Esc to the question counts as N
  f.press(K::Esc);
  EXPECT_FALSE(CRIAR_O_ARQ_VELMO_INI(f.run, kCreateMode));
  const auto trail = f.cursor_trail();
  ASSERT_EQ(trail.size(), 24u);
  for (std::size_t question : {17u, 22u}) {
    EXPECT_NE(f.keys.seen[question].row_text(24).find("Confirma os Dados ? (S/N)"),
              std::string::npos);
    EXPECT_EQ(trail[question + 1], t::kRole);
  }
  EXPECT_EQ(f.keys.seen[18].row_text(10).substr(33, 9), "10.0.0.5 ");
  EXPECT_EQ(f.keys.seen[18].row_text(9).substr(33, 1), "E");
  EXPECT_EQ(f.keys.seen[23].row_text(11).substr(33, 1), "F");
  EXPECT_FALSE(std::filesystem::exists("velmo.ini"));
  EXPECT_FALSE(std::filesystem::exists("sql1.log"));  // no connection was tried
}

TEST(ConfigForm, WithoutAFileEscAndFinalizarDecideTheRun) {
  {
    FormRun f;
    f.press(K::Esc);
    f.type("N");
    EXPECT_FALSE(POSSUI_OU_CRIA_VELMO_INI_N_VERSAO(f.run));
    EXPECT_NE(f.keys.seen.back().row_text(24).find("Finalizar ? (S/N)"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(f.folder.path()));
    EXPECT_EQ(f.run.settings.NCNN, 0);
  }
  FormRun f;
  f.press(K::Esc);
  f.type("s");
  try {
    POSSUI_OU_CRIA_VELMO_INI_N_VERSAO(f.run);
    ADD_FAILURE() << "the run went on";
  } catch (const console::ProgramEnd& end) {
    EXPECT_EQ(end.status, 0);
  }
  EXPECT_EQ(f.con.screen.row_text(9), std::string(80, ' '));
  EXPECT_TRUE(std::filesystem::is_empty(f.folder.path()));
}

TEST(ConfigForm, ALocalFolderTheFileCannotHoldIsNeverSaved) {
  FormRun f;
  const auto odd = f.folder.path() / "dados__velmo";
  std::filesystem::create_directory(odd);
  velmo::testing::InFolder in(odd);
  FormState state = open_form_state(f.run, kCreateMode);
  state.values.type = "P";
  f.dismiss_notice();
  save_form(state);  // returns: nothing saved, no connection tried
  EXPECT_TRUE(f.footer_said("Diretorio Local: nao pode ter \"__\" nem terminar com \"_\""));
  EXPECT_FALSE(state.last_tried.has_value());
  EXPECT_TRUE(std::filesystem::is_empty(odd));
}

}  // namespace
}  // namespace velmo::config
