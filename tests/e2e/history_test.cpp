// The history of runs, end to end: the real launcher leaves its row in the installation's
// database at the start of the package step and completes it at the end, with the word of
// how it ended; a run that cannot reach the database keeps its record in tmp/ for the next
// one that connects; `--status` reads it all back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "data/server_connect.h"
#include "e2e/e2e_support.h"
#include "support/engine_context.h"
#include "support/minisign_tool.h"

namespace velmo::testing {
namespace {

using testing::Engine;

// SetUp of StatusView starts the launcher once before inserting, because a run is what makes this
// table.
constexpr const char* kTable = "velmoatualiza_runs";

class History : public ::testing::TestWithParam<Engine> {
 protected:
  // Declared ahead of `folder`, which keeps a reference to it: members are built in this order and
  // destroyed in reverse, so the database outlives the folder.
  TestDatabase db{GetParam()};
  ProductFolder folder{db};
  TempDir record;
  // Kept apart from the product folder, so that signing keys and altered settings never lie beside
  // the files the launcher works on.
  TempDir settings;

  // An ASSERT or a skip in here leaves this function alone, so a fixture that extends it has to
  // look at the result before going on.
  void SetUp() override {
    VELMO_REQUIRE_DATABASE(db);
    std::string message;
    ASSERT_TRUE(folder.install(&message)) << message;
  }

  // A byte column as text, as the engine's client prints it.
  std::string text(const std::string& column) const {
    return engine_context(GetParam()).column_bytes(column);
  }
  // A condition as 1 or 0, which the engines' clients print alike.
  static std::string holds(const std::string& condition) {
    // A condition that comes out NULL takes the ELSE branch: "ended_at >= started_at" gives 0 for
    // a run without an end, not a third value.
    return "CASE WHEN " + condition + " THEN 1 ELSE 0 END";
  }
  // The rows of `columns`, oldest run first, tab-separated as the client prints them.
  std::string rows(const std::string& columns) const {
    // The run_id settles the order of runs that started at the same moment, so the text compared
    // does not depend on how the engine returns ties.
    return db.sql("SELECT " + columns + " FROM " + kTable + " ORDER BY started_at, run_id;");
  }

  RunOutcome run_with(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& environment = {}) const {
    auto variables = environment;
    // emplace leaves an entry that is already there, so a caller may name other settings through
    // `environment`.
    variables.emplace("VELMOATUALIZA_CONF", deployment_settings_file().string());
    return run_program(launcher_binary(), args, folder.path(), {}, variables);
  }
  // --status and its options, its times in UTC.
  RunOutcome status(const std::vector<std::string>& options = {}) const {
    std::vector<std::string> args{"--status"};
    args.insert(args.end(), options.begin(), options.end());
    // The zone is fixed because StatusView compares printed times literally with the UTC times it
    // inserted.
    return run_with(args, {{"TZ", "UTC"}});
  }
  // The engine's port pointed at a port where nothing listens: the server is down.
  std::map<std::string, std::string> server_down() const {
    // The variable goes to the started program alone, so the test's own queries through `db` still
    // reach the real server.
    return {{engine_context(GetParam()).port_variable(), "1"}};
  }

  // The name must be "ve", six characters and ".windows", since the other names are cut out of it:
  // "ve180503.windows" gives the inner archive "ve180503." + "zip" and the version "180503" for
  // the password. The data file inside is ver180503.vel whatever the name.
  void package(UpdateBehaviour behaviour, const std::string& name = "ve180503.windows") const {
    const std::map<std::string, std::string> inner{
        {"VelmoAtu.exe", stand_in_update_executable(behaviour, record.path())},
        {"ver180503.vel", "update data\n"}};
    folder.write(name, version_package(name.substr(0, 9) + "zip", inner,
                                       package_password_for(name.substr(2, 6))));
  }
};

std::string host_name() {
  char name[256] = {};
  // One byte less than the buffer is offered, so the last zero stays and a name cut short is still
  // terminated. If the call fails the result is empty.
  gethostname(name, sizeof name - 1);
  return name;
}

TEST_P(History, AnAppliedRunLeavesOneCompleteRow) {
  package(UpdateBehaviour::Completes);
  const RunOutcome run = run_with({"ve180503.windows"});
  ASSERT_TRUE(run.showed(kSuccess)) << run.transcript();

  // The clock times differ from run to run, so the end is checked only for being there and not
  // lying before the start.
  EXPECT_EQ(rows("outcome, exit_status, " + text("role") + ", " + text("version") + ", " +
                 text("package") + ", " + text("machine") + ", " + holds("ended_at IS NOT NULL") +
                 ", " + holds("ended_at >= started_at")),
            "applied\t0\tS\t180503\tve180503.windows\t" + host_name() + "\t1\t1\n");
  EXPECT_EQ(rows(text("message")), "Atualizacao Concluida com Sucesso pelo \"VelmoAtualiza\"\n");
  EXPECT_EQ(folder.sql_log(), "");
  // Records that could not be delivered are kept in tmp/, so its absence shows that the row went
  // straight to the database.
  EXPECT_FALSE(fs::exists(folder / "tmp"));
}

// The ends a package step can have, each with its own word.
TEST_P(History, EachEndOfThePackageStepHasItsWord) {
  const MinisignKeys keys = make_minisign_keys(settings.path(), "vendor");
  const fs::path signing = settings.path() / "signed.conf";
  // The key is appended to the text as it stands, so the settings file has to end with a line
  // break for the key to be a setting of its own.
  write_file(signing, read_file(deployment_settings_file()) +
                          "package_public_key=" + keys.public_line() + "\n");
  struct Case {
    const char* args;
    std::function<void()> prepare;
    fs::path conf;
    const char* word;
  };
  // The order matters: the first case needs ve180503.windows to be absent, and later cases put it
  // there. The signature case uses a package that would otherwise complete, so the key in its
  // settings is what stops it.
  const Case cases[] = {
      {"ve180503.windows", [] {}, deployment_settings_file(), "package_missing"},
      {"ve000000.windows", [&] { folder.write("ve000000.windows", "x"); },
       deployment_settings_file(), "name_out_of_pattern"},
      {"ve180503.windows", [&] { package(UpdateBehaviour::Completes); }, signing,
       "signature_missing"},
      {"ve180503.windows", [&] { package(UpdateBehaviour::LeavesMarker); },
       deployment_settings_file(), "not_completed"},
      {"", [] {}, deployment_settings_file(), "no_package"},
  };
  for (const auto& c : cases) {
    c.prepare();
    std::vector<std::string> args;
    // An empty string means no argument at all, not an empty one passed to the launcher.
    if (*c.args) args.push_back(c.args);
    const RunOutcome run = run_program(launcher_binary(), args, folder.path(), {},
                                       {{"VELMOATUALIZA_CONF", c.conf.string()}});
    // These ends share exit status 0, so the word in the row is what tells them apart.
    EXPECT_EQ(run.status, 0) << c.word << "\n" << run.transcript();
    EXPECT_EQ(rows("outcome, exit_status"), std::string(c.word) + "\t0\n");
    // The comparison above expects exactly one row, so each case has to clear its own before the
    // next one runs.
    db.sql(std::string("DELETE FROM ") + kTable + ";");
  }
}

TEST_P(History, AKilledRunStaysWithoutAnEndAndShowsAsInterrupted) {
  package(UpdateBehaviour::Completes);
  const Hold hold("update-unpacked");
  auto environment = hold.environment();
  environment["VELMOATUALIZA_CONF"] = deployment_settings_file().string();
  // A name unlike the real host's shows that the row and the --status query below meet on the
  // recorded machine.
  environment["VELMOATUALIZA_TEST_MACHINE"] = "CAIXA3";
  StartedProgram launcher(hooked_launcher_binary(), {"ve180503.windows"}, folder.path(), {},
                          environment);
  // The kill happens while the launcher is held, so it cannot finish first: the row of the start
  // is written and the one completing it never comes.
  ASSERT_TRUE(hold.release(launcher, [&] { ::kill(launcher.pid(), SIGKILL); }));
  // The signal can be read only after the program has been waited for.
  launcher.wait(60);
  EXPECT_EQ(launcher.end_signal(), SIGKILL);

  EXPECT_EQ(
      rows(holds("outcome IS NULL") + ", " + holds("ended_at IS NULL") + ", " + text("machine")),
      "1\t1\tCAIXA3\n");
  const RunOutcome shown = status({"CAIXA3"});
  EXPECT_EQ(shown.status, 2) << shown.transcript();
  // A title, the column headings and the one run, which is therefore at index 2. Its word is
  // worked out on reading, as the row holds no outcome.
  ASSERT_EQ(shown.lines.size(), 3u) << shown.transcript();
  EXPECT_NE(shown.lines[2].find("interrompido"), std::string::npos) << shown.transcript();
}

TEST_P(History, RunsWithTheServerDownAreSentOnceByTheNextThatConnects) {
  for (int i = 0; i < 2; ++i) {
    const RunOutcome down = run_with({"ve180503.windows"}, server_down());
    EXPECT_TRUE(down.showed(kRefused)) << down.transcript();
  }
  const auto kept = read_file(folder / "tmp" / "velmoatualiza_historico.txt");
  // One line per run: the second refused run must add to the file, not replace it.
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 2) << kept;

  // The first connected run delivers the two kept records. The second is there to show that they
  // are not sent again, which would raise the not_connected count above 2.
  for (int i = 0; i < 2; ++i) {
    const RunOutcome up = run_with({"ve180503.windows"});
    EXPECT_TRUE(up.showed("Nao achou o arquivo ve180503.windows")) << up.transcript();
  }
  EXPECT_EQ(db.sql(std::string("SELECT outcome, exit_status, count(*) FROM ") + kTable +
                   " GROUP BY outcome, exit_status ORDER BY outcome;"),
            "not_connected\t1\t2\npackage_missing\t0\t2\n");
  EXPECT_FALSE(fs::exists(folder / "tmp" / "velmoatualiza_historico.txt"));
  // The log is not compared with an empty text, because the refused connections may have written
  // to it. It must just say nothing of the history.
  EXPECT_EQ(folder.sql_log().find("history"), std::string::npos) << folder.sql_log();
}

// A small history of three machines, times in UTC, as runs would have left it.
class StatusView : public History {
 protected:
  void SetUp() override {
    History::SetUp();
    // A failure or skip in the base SetUp returns here as usual, and without this check the
    // inserts would go on without an installation.
    if (HasFatalFailure() || IsSkipped()) return;
    // A run makes the table; its own row goes.
    ASSERT_EQ(run_with({}).status, 0);
    db.sql(std::string("DELETE FROM ") + kTable + ";");
    const char* success = "Atualizacao Concluida com Sucesso pelo \"VelmoAtualiza\"";
    insert("a1", "CAIXA1", "ve180503.windows", "180503", "2027-01-02 10:00:00",
           "'2027-01-02 10:01:00'", "'applied'", "0", success);
    insert("a2", "CAIXA2", "ve180503.windows", "180503", "2027-01-02 11:00:00",
           "'2027-01-02 11:00:05'", "'signature_invalid'", "0",
           "Assinatura invalida: ve180503.windows");
    insert("a3", "CAIXA1", "ve180610.windows", "180610", "2027-01-03 09:00:00",
           "'2027-01-03 09:02:00'", "'applied'", "0", success);
    // No end, outcome or status, as a killed run leaves it. It also starts before a3 though
    // inserted after it, so ordering by insertion would show up in the CSV test.
    insert("a4", "SERVIDOR", "ve180610.windows", "180610", "2027-01-03 08:00:00", "NULL", "NULL",
           "NULL", "");
    insert("a5", "CAIXA2", "ve180610.windows", "180610", "2027-01-03 12:00:00",
           "'2027-01-03 12:00:01'", "'not_completed'", "0", "Atualizacao Nao Foi Concluida");
  }

  std::string bytes(const std::string& text) const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    // Two digits a byte, high half first: "C" (0x43) becomes "43". The unsigned type keeps bytes
    // above 0x7f from giving a negative index.
    for (unsigned char c : text) hex += {kDigits[c >> 4], kDigits[c & 15]};
    return engine_context(GetParam()).bytes_literal(hex);
  }

  // `ended`, `outcome` and `status` go into the statement as SQL, so callers bring their own
  // quotes or write NULL. The id and the start are quoted here, and the texts pass through
  // bytes(). An empty message is stored as NULL.
  void insert(const std::string& id, const std::string& machine, const std::string& package,
              const std::string& version, const std::string& started, const std::string& ended,
              const std::string& outcome, const std::string& status, const std::string& message) {
    const std::string sql =
        std::string("INSERT INTO ") + kTable +
        " (run_id, machine, os_user, folder, role, package, version, launcher_version, "
        "started_at, ended_at, outcome, exit_status, message) VALUES ('" +
        id + "', " + bytes(machine) + ", " + bytes("ana") + ", " + bytes("/srv/velmo") + ", " +
        bytes("E") + ", " + bytes(package) + ", " + bytes(version) + ", '1.4.0', '" + started +
        "', " + ended + ", " + outcome + ", " + status + ", " +
        (message.empty() ? "NULL" : bytes(message)) + ");";
    db.sql(sql);
  }
};

TEST_P(StatusView, ShowsTheNewestPackageEachMachineAndThoseBehind) {
  const RunOutcome shown = status();
  EXPECT_EQ(shown.status, 2) << shown.transcript() << shown.errors;
  // The heading gives the end of a3 (09:02), the table its start (09:00). CAIXA2 counts as behind
  // although its last run was for ve180610, because that run did not complete. The long message is
  // cut to 37 characters plus "...", 40 in all.
  const std::vector<std::string> expected = {
      "Pacote mais novo aplicado: ve180610.windows em 03/01/2027 09:02 (CAIXA1)",
      "Maquina         Ultima execucao   Pacote            Resultado             Mensagem",
      "CAIXA1          03/01/2027 09:00  ve180610.windows  aplicado              "
      "Atualizacao Concluida com Sucesso pel...",
      "CAIXA2          03/01/2027 12:00  ve180610.windows  nao concluido         "
      "Atualizacao Nao Foi Concluida",
      "SERVIDOR        03/01/2027 08:00  ve180610.windows  interrompido",
      "Maquinas com a ultima execucao falha: CAIXA2, SERVIDOR",
      "Maquinas sem o pacote mais novo: CAIXA2, SERVIDOR",
  };
  EXPECT_EQ(shown.lines, expected) << shown.transcript();
}

TEST_P(StatusView, ShowsOneMachinesRuns) {
  // Typed in small letters on purpose: it must find the rows of CAIXA2, while the title repeats
  // the name as typed.
  const RunOutcome shown = status({"caixa2"});
  EXPECT_EQ(shown.status, 2) << shown.transcript() << shown.errors;
  const std::vector<std::string> expected = {
      "Execucoes de caixa2",
      "Inicio            Pacote            Resultado             Mensagem",
      "02/01/2027 11:00  ve180503.windows  assinatura invalida   "
      "Assinatura invalida: ve180503.windows",
      "03/01/2027 12:00  ve180610.windows  nao concluido         Atualizacao Nao Foi Concluida",
  };
  EXPECT_EQ(shown.lines, expected) << shown.transcript();
}

TEST_P(StatusView, GivesEveryRunForASpreadsheet) {
  const RunOutcome shown = status({"--csv"});
  EXPECT_EQ(shown.status, 2) << shown.transcript() << shown.errors;
  // The headings and the five runs, those replaced by a later run of the same machine included.
  ASSERT_EQ(shown.lines.size(), 6u) << shown.transcript();
  EXPECT_EQ(shown.lines[0],
            "id;maquina;usuario;pasta;papel;pacote;versao;versao_do_velmoatualiza;inicio;fim;"
            "resultado;status;mensagem");
  // The message contains quotes, so the field is quoted and each quote inside is doubled. Unlike
  // in the tables, it is not shortened and the times keep the database's form.
  EXPECT_EQ(shown.lines[1],
            "a1;CAIXA1;ana;/srv/velmo;E;ve180503.windows;180503;1.4.0;2027-01-02 10:00:00;"
            "2027-01-02 10:01:00;applied;0;"
            "\"Atualizacao Concluida com Sucesso pelo \"\"VelmoAtualiza\"\"\"");
  // Oldest start first: the server's run of 08:00 before CAIXA1's of 09:00.
  EXPECT_EQ(shown.lines[3],
            "a4;SERVIDOR;ana;/srv/velmo;E;ve180610.windows;180610;1.4.0;2027-01-03 08:00:00;;"
            "interrupted;;");
}

// The exit status a monitoring script reads: 0 when every machine's last run applied its
// package, 2 when one did not, 3 when there is no history to read.
TEST_P(StatusView, ExitStatusTellsWhetherAMachinesLastRunFailed) {
  EXPECT_EQ(status({"CAIXA1"}).status, 0);
  EXPECT_EQ(status({"SERVIDOR"}).status, 2);
  EXPECT_EQ(status({"CAIXA9"}).status, 3);
  // This takes away SERVIDOR's only run, so that machine drops out, and CAIXA2 falls back to a2.
  db.sql(std::string("DELETE FROM ") + kTable + " WHERE run_id IN ('a4', 'a5');");
  EXPECT_EQ(status().status, 2);  // CAIXA2's last run is now the refused signature
  // Now CAIXA1 alone is left, with both of its runs applied.
  db.sql(std::string("DELETE FROM ") + kTable + " WHERE run_id = 'a2';");
  const RunOutcome good = status();
  EXPECT_EQ(good.status, 0) << good.transcript();
  EXPECT_TRUE(good.showed("Maquinas com a ultima execucao falha: nenhuma")) << good.transcript();

  // Without a velmo.ini nothing can be read.
  TempDir elsewhere;
  // Started directly because run_with works in the installed folder, which has a velmo.ini.
  const RunOutcome unreadable =
      run_program(launcher_binary(), {"--status"}, elsewhere.path(), {},
                  {{"VELMOATUALIZA_CONF", deployment_settings_file().string()}});
  EXPECT_EQ(unreadable.status, 3);
  // The complaint belongs on standard error, so a script reading the output gets no line to
  // mistake for a run.
  EXPECT_TRUE(unreadable.lines.empty()) << unreadable.transcript();
  EXPECT_NE(unreadable.errors.find("velmo.ini"), std::string::npos) << unreadable.errors;
  // Asking for the status must not leave a log or a tmp/ folder where there is no installation.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// gtest ties parameterized tests to the fixture they name, so StatusView needs its own
// instantiation and does not repeat the tests of History.
INSTANTIATE_TEST_SUITE_P(Engines, StatusView, ::testing::ValuesIn(testing::engines()),
                         testing::engine_test_name);

INSTANTIATE_TEST_SUITE_P(Engines, History, ::testing::ValuesIn(testing::engines()),
                         testing::engine_test_name);

}  // namespace
}  // namespace velmo::testing
