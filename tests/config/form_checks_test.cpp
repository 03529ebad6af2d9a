// What the configuration form refuses when an entry is left, what repair mode opens with, and
// the worked example of the file format typed into the form.
#include <gtest/gtest.h>

#include "config/current_folder.h"
#include "config/form_state.h"
#include "config/scrambled_file.h"
#include "config/velmo_ini.h"
#include "config/velmo_ini_writer.h"
#include "console/layout.h"
#include "form_fixture.h"

namespace velmo::config {
namespace {

using testing::FormRun;
using testing::Place;
using K = console::Key::Kind;
namespace t = testing;

struct Refusal {
  const char* name;
  Place entry;
  std::string typed;   // typed from the start of the entry, then Enter
  const char* notice;  // empty: refused without a notice
};

// Each case: a create-mode form as a station, the cursor taken to `entry`, `typed` typed and
// Enter pressed. The cursor must stay, and the footer must say what is wrong.
TEST(ConfigFormChecks, ValuesTheFileCannotHoldAreRefusedAtTheEntry) {
  const std::string user21(21, 'u');
  const Refusal cases[] = {
      {"address with a doubled underscore", t::kAddress, "10.0__1",
       "Ip do Servidor: nao pode ter \"__\" nem terminar com \"_\""},
      {"share ending in an underscore", t::kShare, "SISTEMA_",
       "Nome do Compartilhamento: nao pode ter \"__\" nem terminar com \"_\""},
      {"drive letter underscore", t::kDrive, "_",
       "Letra do Mapeamento: nao pode ter \"__\" nem terminar com \"_\""},
      {"server folder with a doubled underscore", t::kFolder, "\\A__B",
       "Diretorio Servidor: nao pode ter \"__\" nem terminar com \"_\""},
      {"user of 21 characters", t::kUser, user21, "Usuario do B.D.: no maximo 20 caracteres"},
      {"database of 21 characters", t::kDatabase, std::string(21, 'd'),
       "Banco de Dados: no maximo 20 caracteres"},
      {"role X", t::kRole, "X", ""},
      {"keep mapping X", t::kKeep, "X", ""},
      {"update mode S", t::kMode, "S", ""},
      {"update console A", t::kConsole, "A", ""},
  };
  const std::vector<Place> order = {t::kRole,   t::kAddress,  t::kDrive,   t::kKeep, t::kShare,
                                    t::kFolder, t::kMode,     t::kConsole, t::kType, t::kHost,
                                    t::kUser,   t::kPassword, t::kDatabase};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FormRun f;
    if (!(c.entry == t::kRole)) {
      // As a station, Enter from each entry before the wanted one, "P" on the type entry.
      f.type("E");
      for (std::size_t i = 1; i < order.size() && !(order[i] == c.entry); ++i) {
        if (order[i] == t::kType) {
          f.type("P");
        } else {
          f.press(K::Enter);
        }
      }
    }
    f.type(c.typed);
    if (c.typed.size() > 1) f.press(K::Enter);
    if (*c.notice) f.dismiss_notice();
    f.press(K::Esc);
    FormState state = open_form_state(f.run, kCreateMode);
    ASSERT_EQ(edit_form(state), console::FormResult::Abandoned);
    const auto trail = f.cursor_trail();
    ASSERT_GE(trail.size(), 2u);
    EXPECT_EQ(trail.back(), c.entry);
    if (*c.notice) {
      EXPECT_TRUE(f.footer_said(c.notice))
          << (f.backend.footers.empty() ? "" : f.backend.footers.back());
      // While the notice waits the footer shows it; the cursor stays in the entry.
      EXPECT_EQ(trail[trail.size() - 2].row, c.entry.row);
      EXPECT_NE(f.keys.seen[trail.size() - 2].row_text(24).find(c.notice), std::string::npos);
    }
  }
}

TEST(ConfigFormChecks, FormatLimitsOfEveryField) {
  EXPECT_FALSE(format_problem(VelmoIniField::User, std::string(20, 'u')));
  EXPECT_FALSE(format_problem(VelmoIniField::User, pad_to("postgres", 33)));
  EXPECT_TRUE(format_problem(VelmoIniField::Password, std::string(21, 'p')));
  EXPECT_FALSE(format_problem(VelmoIniField::Host, std::string(120, 'h')));
  EXPECT_EQ(format_problem(VelmoIniField::Host, std::string(121, 'h')),
            "LocalHost ou IP do Servidor: no maximo 120 caracteres");
  // The server folder is stored with a closing backslash: a closing underscore is harmless.
  EXPECT_FALSE(format_problem(VelmoIniField::ServerFolder, pad_to("\\PASTA_", 40)));
  EXPECT_TRUE(format_problem(VelmoIniField::ServerAddress, pad_to("srv_", 15)));
  EXPECT_TRUE(format_problem(VelmoIniField::LocalFolder, "\\A__B"));
  // A refused password is named, never shown.
  const auto notice = format_problem(VelmoIniField::Password, "segredo-muito-comprido-x");
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->find("segredo"), std::string::npos);
}

TEST(ConfigFormChecks, ThePasswordIsNeverOnTheScreen) {
  FormRun f;
  ASSERT_TRUE(
      write_velmo_ini(f.run, VelmoIniValues{"\\V", "E", "10.1.1.1", "F", "SIS", "\\V", "S", "A",
                                            "S", "P", "velmo", "Cofre9zz", "velmo", "127.0.0.1"}));
  f.type("E");
  f.press(K::Enter, 7);
  f.type("P");
  f.press(K::Enter, 2);  // host, user: on the password entry
  f.type("Nova7qq");
  f.press(K::Enter);
  f.press(K::Esc);
  FormState state = open_form_state(f.run, kRepairMode);
  ASSERT_EQ(edit_form(state), console::FormResult::Abandoned);
  EXPECT_EQ(f.cursor_trail().back(), t::kDatabase);
  EXPECT_EQ(trim_blanks(state.values.password), "Nova7qq");  // the stored one is replaced whole
  EXPECT_FALSE(f.ever_shown("Cofre9zz"));
  EXPECT_FALSE(f.ever_shown("Nova7"));
  // The masked entry is blank while the cursor is in it.
  EXPECT_EQ(f.keys.seen[f.keys.seen.size() - 2].row_text(20).substr(35, 40), std::string(40, ' '));
}

// Create mode loads the default password into the masked entry; what the operator types there
// is what is stored, with nothing of the hidden default after it.
TEST(ConfigFormChecks, ATypedPasswordReplacesTheHiddenDefaultWhole) {
  struct Case {
    const char* typed;  // then Enter
    std::string stored;
  };
  const std::string default_password = t::example_deployment().default_database_password;
  ASSERT_GT(default_password.size(), 3u);
  const Case cases[] = {{"abc", "abc"}, {"", default_password}, {"x", "x"}};
  for (const auto& test : cases) {
    FormRun f;
    f.type("E");
    f.press(K::Enter, 7);
    f.type("P");
    f.press(K::Enter, 2);  // host, user: on the password entry
    f.type(test.typed);
    f.press(K::Enter);
    f.press(K::Esc);
    FormState state = open_form_state(f.run, kCreateMode);
    ASSERT_EQ(edit_form(state), console::FormResult::Abandoned);
    EXPECT_EQ(f.cursor_trail().back(), t::kDatabase) << test.typed;
    EXPECT_EQ(trim_blanks(state.values.password), test.stored) << test.typed;
  }
}

// Long values (a repaired file's share, folders, server address and host, which the form keeps
// whole) are cut at column 78, and a deep local folder before the version label: the frame's
// side and the label stay.
TEST(ConfigFormChecks, NothingOfTheFormCoversTheFrameSide) {
  FormRun f;
  const std::filesystem::path deep = f.folder.path() / std::string(60, 'p');
  std::filesystem::create_directory(deep);
  velmo::testing::InFolder in_deep(deep);
  const std::string share(70, 's'), folder = "\\" + std::string(70, 'f') + "\\", address(60, 'a'),
                                    host(120, 'h');
  ASSERT_TRUE(write_velmo_ini(f.run, VelmoIniValues{"\\X", "E", address, "F", share, folder, "S",
                                                    "A", "S", "P", "velmo", "pw", "velmo", host}));
  console::COMECAR_TELA_INICIAL_N_VERSAO(f.con);
  f.type("E");
  f.press(K::Enter, 11);  // the role's letter moves on: through every entry to the last
  f.press(K::End);
  f.press(K::Esc);
  FormState state = open_form_state(f.run, kRepairMode);
  ASSERT_EQ(state.values.host, host);
  ASSERT_EQ(edit_form(state), console::FormResult::Abandoned);
  ASSERT_GE(f.keys.seen.size(), 14u);
  for (std::size_t i = 0; i < f.keys.seen.size(); ++i) {
    const console::Screen& s = f.keys.seen[i];
    for (int r = 2; r <= 22; ++r) {
      EXPECT_EQ(static_cast<unsigned char>(s.at(r, 79).ch), 0xB3) << "row " << r << " key " << i;
    }
    EXPECT_LE(s.cursor_col(), 78) << "key " << i;
  }
  const console::Screen& first = f.keys.seen.front();
  const std::string local = NOME_DO_DIRETORIO_ATUAL();
  ASSERT_GT(local.size(), 56u);
  // The folder ends a blank before the version label, which stays whole.
  EXPECT_EQ(first.row_text(4).substr(5, 74),
            "Diretorio Local.: " + local.substr(0, 32) + " Versao Banco de Dados  ");
  EXPECT_EQ(first.row_text(10).substr(33, 46), address.substr(0, 46));
  EXPECT_EQ(first.row_text(12).substr(33, 46), share.substr(0, 46));
  EXPECT_EQ(first.row_text(18).substr(35, 44), host.substr(0, 44));
  // The whole values are kept: leaving the entries changed nothing.
  EXPECT_EQ(state.values.share, share);
  EXPECT_EQ(state.values.host, host);
}

// In create mode the host entry holds 120 blanks from column 35: the very first draw keeps
// the frame's side.
TEST(ConfigFormChecks, TheFirstDrawInCreateModeKeepsTheFrameSide) {
  FormRun f;
  console::COMECAR_TELA_INICIAL_N_VERSAO(f.con);
  f.press(K::Esc);
  FormState state = open_form_state(f.run, kCreateMode);
  ASSERT_EQ(edit_form(state), console::FormResult::Abandoned);
  const console::Screen& s = f.keys.seen.front();
  for (int r = 2; r <= 22; ++r) {
    EXPECT_EQ(static_cast<unsigned char>(s.at(r, 79).ch), 0xB3) << "row " << r;
  }
}

TEST(ConfigFormChecks, RepairModeOpensWithTheStoredValues) {
  FormRun f;
  ASSERT_TRUE(write_velmo_ini(
      f.run, VelmoIniValues{"\\OUTRA", "E", "10.1.1.1", "G", "SIS", "\\VELMO", "N", "M", "N", "M",
                            "operador", "senha1", "base1", "db.local"}));
  FormState state = open_form_state(f.run, kRepairMode);
  const VelmoIniValues& v = state.values;
  EXPECT_EQ(v.local_folder, NOME_DO_DIRETORIO_ATUAL());  // the stored folder is not used
  EXPECT_EQ(v.role, "E");
  EXPECT_EQ(v.server_address, pad_to("10.1.1.1", 40));
  EXPECT_EQ(v.drive_letter, "G");
  EXPECT_EQ(v.keep_mapping, "N");
  EXPECT_EQ(v.share, pad_to("SIS", 40));
  EXPECT_EQ(v.server_folder, pad_to("\\VELMO\\", 40));
  EXPECT_EQ(v.update_mode, "M");
  EXPECT_EQ(v.update_console, "N");
  EXPECT_EQ(v.type, "M");
  EXPECT_EQ(v.host, pad_to("db.local", 40));
  EXPECT_EQ(v.user, pad_to("operador", 40));
  EXPECT_EQ(v.password, pad_to("senha1", 40));
  EXPECT_EQ(v.database, pad_to("base1", 40));

  // Changing the type in repair mode keeps the database values.
  f.press(K::Enter, 8);
  f.type("P");
  f.press(K::Esc);
  ASSERT_EQ(edit_form(state), console::FormResult::Abandoned);
  EXPECT_EQ(state.values.type, "P");
  EXPECT_EQ(state.values.host, pad_to("db.local", 40));
  EXPECT_EQ(state.values.user, pad_to("operador", 40));
  EXPECT_EQ(state.values.password, pad_to("senha1", 40));
}

TEST(ConfigFormChecks, RepairModeFillsWhatAnOlderOrDamagedFileLacks) {
  FormRun f;
  // Written before the update-console item existed: eight items, then the closing marker.
  std::string text = "-VELMO=" + pad_to("", 1) + pad_to("", 20) + pad_to("", 20) + pad_to("", 20) +
                     pad_to("", 120);
  for (const char* item : {"\\V", "", "", "", "", "\\", "", ""}) text += std::string(item) + "__";
  text += "NovoCampo __";
  ASSERT_TRUE(write_scrambled_file(f.run, "velmo.ini", text));
  FormState state = open_form_state(f.run, kRepairMode);
  const VelmoIniValues& v = state.values;
  EXPECT_EQ(v.role, "S");
  EXPECT_EQ(v.drive_letter, "N");
  EXPECT_EQ(v.keep_mapping, "S");
  EXPECT_EQ(v.update_mode, "A");
  EXPECT_EQ(v.update_console, "S");
  EXPECT_EQ(v.type, " ");  // a blank type as stored: the operator must choose one
  EXPECT_EQ(v.user, std::string(40, ' '));

  // No block at all: type "M".
  ASSERT_TRUE(write_scrambled_file(f.run, "velmo.ini", "lixo"));
  EXPECT_EQ(open_form_state(f.run, kRepairMode).values.type, "M");
}

TEST(ConfigFormChecks, TheWorkedExampleTypedIntoTheFormComposesItsText) {
  FormRun f;
  f.type("E");
  f.fill("192.168.0.10", 15);
  f.type("F");
  f.type("S");
  f.fill("SISTEMA", 40);
  f.fill("\\VELMO", 40);
  f.type("A");
  f.type("S");
  f.type("P");
  f.fill("192.168.0.10", 33);
  f.fill("postgres", 33);
  f.fill("", 20);
  f.fill("velmo", 33);  // the last entry filled: the form ends
  FormState state = open_form_state(f.run, kCreateMode);
  ASSERT_EQ(edit_form(state), console::FormResult::Ended);
  state.values.local_folder = "\\VELMO";  // the folder of the example; not an entry

  std::string expected = "-VELMO=P" + pad_to("postgres", 20) + std::string(20, ' ') +
                         pad_to("velmo", 20) + pad_to("192.168.0.10", 120);
  for (const char* item :
       {"\\VELMO", "E", "192.168.0.10", "F", "SISTEMA", "\\VELMO\\", "S", "A", "S", "NovoCampo "}) {
    expected += std::string(item) + "__";
  }
  const std::string text = compose_velmo_ini_text(state.values);
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace velmo::config
