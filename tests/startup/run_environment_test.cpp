// The run-time environment, the platform settings and the text comparison of the run.
#include "startup/run_environment.h"

#include <gtest/gtest.h>

#include "console/environment.h"
#include "support/test_run.h"

namespace velmo::startup {
namespace {

using testing::TestRun;

TEST(RunEnvironment, PreparedForTheWholeRun) {
  TestRun t;
  PREPARA_AMBIENTE(t.run);
  // PREPARA_AMBIENTE is given only the run, so what it sets is read back through the console that
  // run was built on.
  const console::Environment& env = t.con.env;
  EXPECT_TRUE(env.console_output);
  EXPECT_TRUE(env.deleted_hidden);
  EXPECT_TRUE(env.menu_wrap);
  EXPECT_TRUE(env.intensity);
  EXPECT_TRUE(env.esc_in_forms);
  EXPECT_FALSE(env.scoreboard);
  EXPECT_FALSE(env.bell);
  EXPECT_FALSE(env.exact_compare);
  EXPECT_TRUE(env.output_to_screen);
  EXPECT_FALSE(env.printer);
  EXPECT_FALSE(env.confirm);
  EXPECT_EQ(env.decimals, 5);
  EXPECT_EQ(env.date_format, "dd/mm/yyyy");
  EXPECT_FALSE(env.delimiters);
  // Dates typed after start-up are day, month, four-digit year.
  EXPECT_EQ(console::date_from_text(env, "03/05/2018"), (console::Date{2018, 5, 3}));
}

TEST(RunEnvironment, PlatformAndDataLayerSettings) {
  TestRun t;
  PEGA_DADOS_DO_SISTEMA(t.run);
  const RunSettings& s = t.run.settings;
  // The two flags are independent: VLINUX is false and goes with a backslash in both separator
  // fields, while VLINUXBD below must be true.
  EXPECT_FALSE(s.VLINUX);
  EXPECT_EQ(s.W_BARRA_LINUX_WIN, "\\");
  EXPECT_EQ(s.VBARRALINUX, "\\");
  EXPECT_EQ(s.W_EXE_PARA_GERAR, "G");
  EXPECT_EQ(QUAL_EXECUTAVEL_GERAR(), "G");
  EXPECT_EQ(s.V_DBF_OU_BD, "B");
  EXPECT_TRUE(s.VLINUXBD);
  EXPECT_EQ(s.VDRIVER_TABELAS, "SQL");
  EXPECT_FALSE(s.VINDICES_LOCAIS);
  EXPECT_EQ(s.WSEQUE, 1);
  EXPECT_EQ(s.WPAR_IMET, 1);
  EXPECT_EQ(s.V_RET_DADOS_INDICES_DA_TABELA, "N");
  EXPECT_EQ(s.V_USAR_ARQ_IMP_EXP_DE_OUTRA_DATABASE, "N");
}

// equals asks whether the left text begins with the right one, so swapping the arguments can
// change the answer; is_exactly also wants the same length. Both tell upper from lower case.
TEST(TextComparison, EqualsAndIsExactly) {
  struct Case {
    const char* left;
    const char* right;
    bool equal;
    bool exactly;
  };
  // "SA" against "S" is equal because only the one character of the right text is compared, yet
  // not exactly so; "S" against "SA" fails both. An empty right text equals anything, and a
  // trailing blank counts: "S " equals "S", but "S" does not equal "S ".
  const Case cases[] = {
      {"SA", "S", true, false},  {"S", "SA", false, false}, {"", "S", false, false},
      {"S", "", true, false},    {"", "", true, true},      {"S ", "S", true, false},
      {"S", "S ", false, false}, {"B", "B", true, true},    {"s", "S", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equals(c.left, c.right), c.equal) << '"' << c.left << "\" \"" << c.right << '"';
    EXPECT_EQ(is_exactly(c.left, c.right), c.exactly) << '"' << c.left << "\" \"" << c.right << '"';
  }
}

}  // namespace
}  // namespace velmo::startup
