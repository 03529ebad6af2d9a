// The Windows programs, end to end under Wine, on both engines: velmoatualiza.exe built by
// scripts/build-windows applies a package made by Info-ZIP zip in a product folder on the real
// test databases, running a stand-in VelmoAtu.exe (built for Windows) through the command
// interpreter; the failure table's main rows; the Windows tools; drives and the "net use"
// command line as the launcher forms it. Skipped when the Windows build or Wine is missing,
// unless VELMO_REQUIRE_WINE is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "config/velmo_ini_writer.h"
#include "console/console.h"
#include "data/sqldriver/driver.h"
#include "e2e/e2e_support.h"
#include "platform/folder_lock.h"
#include "run/scrambling.h"
#include "support/engine_context.h"
#include "support/test_run.h"
#include "windows/wine_support.h"

namespace velmo::testing {
namespace {

using testing::Engine;
using Names = std::set<std::string>;
using Entries = std::map<std::string, std::string>;

using wine::windows_path;
using wine::windows_program;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Runs a Windows program under Wine in `prefix`; the Unix environment (the test servers' ports
// included) reaches it, with the deployment settings and the stand-in's record folder as
// Windows paths.
std::vector<std::string> wine_arguments(const std::string& program,
                                        const std::vector<std::string>& args) {
  std::vector<std::string> wine_args{windows_program(program).string()};
  wine_args.insert(wine_args.end(), args.begin(), args.end());
  return wine_args;
}

std::map<std::string, std::string> wine_environment(
    const fs::path& prefix, const fs::path& record,
    std::map<std::string, std::string> environment) {
  environment.emplace("WINEDEBUG", "-all");
  environment.emplace("WINEPREFIX", prefix.string());
  environment.emplace("VELMOATUALIZA_CONF", windows_path(deployment_settings_file()));
  environment.emplace("VELMO_STANDIN_RECORD", windows_path(record));
  return environment;
}

RunOutcome wine(const fs::path& prefix, const std::string& program,
                const std::vector<std::string>& args, const fs::path& folder,
                const fs::path& record, const std::string& input = {},
                const std::map<std::string, std::string>& environment = {}) {
  return run_program(wine::kWine, wine_arguments(program, args), folder, input,
                     wine_environment(prefix, record, environment), 300);
}

class WineEndToEnd : public ::testing::TestWithParam<Engine> {
 public:
  testing::TestDatabase db{GetParam()};
  ProductFolder folder{db};
  testing::TempDir record;
  testing::TempDir scratch;
  Names baseline;

  fs::path prefix;

  void SetUp() override {
    VELMO_REQUIRE_DATABASE(db);
    VELMO_REQUIRE_WINE("velmoatualiza.exe");
    std::string why;
    prefix = wine::default_prefix(&why);
    ASSERT_FALSE(prefix.empty()) << why;
  }

  void install() {
    std::string message;
    ASSERT_TRUE(folder.install(&message)) << message;
    baseline = folder.names();
  }

  RunOutcome launch(const std::vector<std::string>& args, const std::string& input = {},
                    const std::map<std::string, std::string>& environment = {}) const {
    return wine(prefix, "velmoatualiza.exe", args, folder.path(), record.path(), input,
                environment);
  }

  // The launcher started and not waited for.
  std::unique_ptr<StartedProgram> start(
      const std::vector<std::string>& args,
      const std::map<std::string, std::string>& environment = {}) const {
    return std::make_unique<StartedProgram>(wine::kWine, wine_arguments("velmoatualiza.exe", args),
                                            folder.path(), std::string(),
                                            wine_environment(prefix, record.path(), environment));
  }

  Names added() const {
    Names names;
    for (const auto& name : folder.names()) {
      // The folder's lock file stays once a run has made it (folder_lock_test looks at it).
      if (!baseline.count(name) && name != platform::kFolderLockName) names.insert(name);
    }
    return names;
  }

  std::string recorded(const std::string& what) const {
    const fs::path file = record.path() / what;
    return fs::exists(file) ? testing::read_file(file) : std::string();
  }

  // The inner archive's usual entries: the Windows stand-in and the data file.
  static Entries update(const std::string& version = "180503") {
    return {{"VelmoAtu.exe", testing::read_file(windows_program("VelmoAtu.exe"))},
            {"ver" + version + ".vel", "update data of " + version + "\n"}};
  }

  void package(const std::string& name, const Entries& inner,
               const std::string& password = package_password_for("180503")) const {
    folder.write(name, version_package(name.substr(0, 9) + "zip", inner, password));
  }

  void place_program_files() const { testing::place_program_files(folder); }

  std::unique_ptr<sqldriver::Driver> look() const {
    auto driver = std::make_unique<sqldriver::Driver>(scratch.path() / "sql1.log");
    EXPECT_GT(driver->add_connection(db.type_code(), db.connection_string()), 0);
    return driver;
  }

  // velmo.ini for a station (role "E") with the given drive and server.
  void write_station_ini(const std::string& drive_letter, const std::string& server_folder,
                         const std::string& server_address, const std::string& share) const {
    testing::TempDir work;
    testing::TestRun test_run(work.path() / "sql1.log", deployment());
    velmo::Run& run = test_run.run;
    testing::InFolder here(folder.path());
    config::VelmoIniValues values;
    values.local_folder = "\\VELMO";
    values.role = "E";
    values.server_address = server_address;
    values.drive_letter = drive_letter;
    values.share = share;
    values.server_folder = server_folder;
    values.keep_mapping = "N";
    values.update_mode = "A";
    values.update_console = "S";
    values.type = db.type_letter();
    values.user = db.user();
    values.password = db.password();
    values.database = db.name();
    values.host = db.host();
    ASSERT_TRUE(config::write_velmo_ini(run, values));
  }

  std::string marker_in_database() const {
    auto driver = look();
    if (!driver->open("m001_dbf", "US", sqldriver::OpenMode::Shared)) return "(no m001)";
    return driver->get("C430");
  }
};

// The whole run: start-up on the database, the stamps and the marker recorded, the package
// unpacked, the stand-in run through cmd with the access argument, and everything cleaned up.
TEST_P(WineEndToEnd, AppliesAPackageThroughTheCommandInterpreter) {
  install();
  place_program_files();
  baseline = folder.names();
  package("ve180503.windows", update());

  const RunOutcome outcome = launch({"ve180503.windows"});
  EXPECT_EQ(outcome.status, 0) << outcome.transcript();
  EXPECT_TRUE(outcome.showed_in_order(
      {kUpkeep, "Espere, iniciando...", "Espere, Descompactando ve180503.windows", kSuccess}))
      << outcome.transcript();
  EXPECT_EQ(added(), Names{}) << outcome.transcript();
  EXPECT_EQ(fs::directory_iterator(folder.outside())->path().filename(), "velmo");

  // The stand-in ran in the product folder with the access argument alone...
  const std::string args = recorded("args");
  EXPECT_EQ(lower(args),
            lower(windows_path(folder.path()) + "\n" + deployment().update_access_argument + "\n"))
      << args;
  // ... beside both unpacked files and a start marker of 18 scrambled characters.
  const std::string listing = recorded("listing");
  for (const char* name : {"VelmoAtu.exe", "ver180503.vel", "ve180503.zip", "inicio_atul.vel"}) {
    EXPECT_NE(listing.find(std::string(name) + "\n"), std::string::npos) << name << "\n" << listing;
  }
  std::string marker = recorded("marker");
  ASSERT_EQ(marker.size(), 19u);
  EXPECT_EQ(marker.back(), '\x1A');
  marker.pop_back();
  const std::string plain =
      run::CRIPTOGRAFA_DADO(marker, deployment().data_key, deployment().generator);
  EXPECT_EQ(plain.substr(8, 2), "__") << plain;
  EXPECT_EQ(plain[12], ':') << plain;

  // The stamps of the program files in local time, and the marker, in the database.
  auto driver = look();
  ASSERT_TRUE(driver->open("m226_dbf", "CG", sqldriver::OpenMode::Shared));
  const DeploymentSettings& deploy = deployment();
  const std::string key = deploy.package_password_prefix + deploy.program_file_key_suffix;
  auto scrambled = [&](const std::string& text, std::size_t width) {
    std::string value = run::CRIPTOGRAFA_DADO(text, key, deploy.generator);
    value.resize(width, ' ');
    return value;
  };
  for (const auto& f : program_files()) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(driver->get(f.ref_date), scrambled(f.dtos, 12));
    EXPECT_EQ(driver->get(f.ref_time), scrambled(f.time, 8));
    EXPECT_EQ(driver->get(f.ref_size), scrambled(std::to_string(f.content.size()), 15));
    EXPECT_EQ(driver->get(f.installed_date), f.dtos);
    EXPECT_EQ(driver->get(f.installed_time), f.time);
  }
  EXPECT_EQ(marker_in_database(), "W" + std::string(40, ' '));
}

// The run's record under Windows: the machine's name and the user from the system's own
// calls, the row completed as applied, and --status reading it back without a screen.
TEST_P(WineEndToEnd, AnAppliedRunIsInTheHistoryAndStatusShowsIt) {
  install();
  package("ve180503.windows", update());
  const RunOutcome outcome = launch({"ve180503.windows"});
  ASSERT_TRUE(outcome.showed(kSuccess)) << outcome.transcript();

  auto text = [&](const std::string& column) {
    return engine_context(GetParam()).column_bytes(column);
  };
  const std::string row = db.sql("SELECT outcome, exit_status, " + text("machine") + ", " +
                                 text("os_user") + " FROM velmoatualiza_runs;");
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (std::size_t tab; (tab = row.find_first_of("\t\n", start)) != std::string::npos;
       start = tab + 1)
    cells.push_back(row.substr(start, tab - start));
  ASSERT_EQ(cells.size(), 4u) << row;
  EXPECT_EQ(cells[0], "applied");
  EXPECT_EQ(cells[1], "0");
  const std::string machine = cells[2];
  EXPECT_FALSE(machine.empty()) << row;
  EXPECT_FALSE(cells[3].empty()) << "no user: " << row;

  const RunOutcome status = launch({"--status"});
  EXPECT_EQ(status.status, 0) << status.transcript() << status.errors;
  ASSERT_EQ(status.lines.size(), 5u) << status.transcript();
  EXPECT_EQ(status.lines[0].rfind("Pacote mais novo aplicado: ve180503.windows em ", 0), 0u)
      << status.transcript();
  EXPECT_EQ(status.lines[2].rfind(machine, 0), 0u) << status.transcript();
  EXPECT_NE(status.lines[2].find(" ve180503.windows  aplicado "), std::string::npos)
      << status.transcript();
  EXPECT_EQ(status.lines[3], "Maquinas com a ultima execucao falha: nenhuma");
}

// ---- The failure table's main rows --------------------------------------------------------

struct FailureCase {
  const char* label;
  std::function<void(const WineEndToEnd&)> setup;
  std::vector<std::string> args;
  std::string message;
  Names left;
  bool update_ran = false;
};

class WineFailures : public WineEndToEnd {};

std::vector<FailureCase> failure_cases() {
  return {
      {"NoPackageName",
       [](const WineEndToEnd&) {},
       {},
       "Nao passou o arquivo como parametro, -> \"VelmoAtualiza ve180503.windows\"",
       {}},
      {"PackageMissing",
       [](const WineEndToEnd&) {},
       {"ve180503.windows"},
       "Nao achou o arquivo ve180503.windows",
       {}},
      {"NameOutOfRule",
       [](const WineEndToEnd& t) { t.folder.write("ve180503.linux", "x"); },
       {"ve180503.linux"},
       "Arquivo Fora do Padrao \"ve180503.windows\"",
       {"ve180503.linux"}},
      {"WrongPassword",
       [](const WineEndToEnd& t) {
         t.folder.write(
             "ve180503.windows",
             version_package_refusing("ve180503.zip", WineEndToEnd::update(), "not the password",
                                      package_password_for("180503")));
       },
       {"ve180503.windows"},
       "Erro ao Descompactar ve180503.windows ; Senha incorreta",
       {"ve180503.windows"}},
      {"NoUpdateExecutable",
       [](const WineEndToEnd& t) {
         t.package("ve180503.windows", {{"ver180503.vel", "data\n"}});
       },
       {"ve180503.windows"},
       "Nao gerou o arquivo VelmoAtu.exe",
       {"ve180503.windows"}},
      {"MarkerLeft",
       [](const WineEndToEnd& t) { t.package("ve180503.windows", WineEndToEnd::update()); },
       {"ve180503.windows"},
       kNotCompleted,
       {"ve180503.windows", "inicio_atul.vel"},
       true},
  };
}

TEST_P(WineFailures, EachRowShowsItsMessageAndLeavesItsFiles) {
  install();
  for (const FailureCase& c : failure_cases()) {
    SCOPED_TRACE(c.label);
    c.setup(*this);
    const std::map<std::string, std::string> environment =
        c.update_ran
            ? std::map<std::string, std::string>{{"VELMO_STANDIN_BEHAVIOUR", "leaves-marker"}}
            : std::map<std::string, std::string>{};
    const RunOutcome outcome = launch(c.args, {}, environment);
    EXPECT_EQ(outcome.status, 0) << outcome.transcript();
    EXPECT_TRUE(outcome.showed(c.message)) << outcome.transcript();
    EXPECT_FALSE(outcome.showed(kSuccess)) << outcome.transcript();
    EXPECT_EQ(added(), c.left) << outcome.transcript();
    EXPECT_EQ(!recorded("args").empty(), c.update_ran);
    for (const auto& name : added()) fs::remove(folder / name);
    fs::remove(record.path() / "args");
  }
}

// ---- The Windows tools ---------------------------------------------------------------------

TEST_P(WineEndToEnd, WindowsToolsMakeAFolderTheLauncherStartsIn) {
  const RunOutcome made =
      wine(prefix, "velmo-basedb.exe", {db.type_letter(), db.connection_string()}, scratch.path(),
           record.path());
  ASSERT_EQ(made.status, 0) << made.transcript();
  const RunOutcome written =
      wine(prefix, "velmo-writeini.exe", {db.type_letter(), db.host(), db.name(), db.user()},
           folder.path(), record.path(), db.password() + "\n");
  ASSERT_EQ(written.status, 0) << written.transcript();
  EXPECT_EQ(folder.names(), Names{"velmo.ini"});

  const RunOutcome started = launch({});
  EXPECT_EQ(started.status, 0) << started.transcript();
  EXPECT_TRUE(started.showed_in_order(
      {kUpkeep, "Nao passou o arquivo como parametro, -> \"VelmoAtualiza ve180503.windows\""}))
      << started.transcript();
  EXPECT_FALSE(folder.has("sql1.log")) << testing::read_file(folder / "sql1.log");
}

// ---- Drives --------------------------------------------------------------------------------

// The empty notice before the question takes the first key; the question takes "S".
constexpr const char* kAgreeToMap = "xS";

// A station whose drive answers (Wine's Z: is the whole Linux tree) finds the server folder
// under it and decides the marker from what the folder holds, without a question.
TEST_P(WineEndToEnd, AStationFindsTheServerFolderUnderItsDrive) {
  std::string message;
  ASSERT_TRUE(folder.create_base_tables(&message)) << message;
  const fs::path server = folder.outside() / "server";
  fs::create_directories(server);
  testing::write_file(server / "rorazevi.exe", "product");
  // The server folder from the drive's root: the Linux path with backslashes.
  std::string server_folder = windows_path(server).substr(2) + "\\";
  write_station_ini("Z", server_folder, "127.0.0.1", "velmo");

  const RunOutcome outcome = launch({});
  EXPECT_EQ(outcome.status, 0) << outcome.transcript();
  // "Mapeado no Servido" is always shown; only "Mapeando" tells that a mapping was tried.
  for (const auto& line : outcome.lines) {
    EXPECT_EQ(line.find("Mapeando"), std::string::npos) << line;
  }
  EXPECT_EQ(marker_in_database(), "W" + std::string(40, ' ')) << outcome.transcript();
}

// The stand-in as the command interpreter, set where Windows keeps it (the user's environment
// in the registry): Wine takes COMSPEC from there, whatever the Unix environment says.
fs::path recording_interpreter_prefix(std::string* why) {
  return wine::wine_prefix("comspec", {{"ComSpec", windows_path(windows_program("VelmoAtu.exe"))}},
                           why);
}

// A drive that does not answer is mapped with "net use" through the command interpreter that
// COMSPEC names, with "/c", when the operator agrees. Wine has no real share to map: the
// interpreter here is the stand-in, which records how it was called.
TEST_P(WineEndToEnd, AnUnansweredDriveIsMappedWithNetUseThroughComspec) {
  std::string why;
  prefix = recording_interpreter_prefix(&why);
  ASSERT_FALSE(prefix.empty()) << why;
  std::string message;
  ASSERT_TRUE(folder.create_base_tables(&message)) << message;
  write_station_ini("Q", "\\VELMO\\", "192.168.0.10", "velmo");
  const std::string command = "net use Q: \\\\192.168.0.10\\velmo";

  const RunOutcome outcome =
      launch({}, kAgreeToMap, {{"VELMO_STANDIN_BEHAVIOUR", "leaves-marker"}});
  EXPECT_EQ(outcome.status, 0) << outcome.transcript();
  EXPECT_TRUE(outcome.showed_in_order({"Mapeando \"" + command + "\"", "nao mapeou"}))
      << outcome.transcript();
  // Run as "<COMSPEC> /c <command>", the interpreter's own name first.
  EXPECT_EQ(recorded("command_line"),
            windows_path(windows_program("VelmoAtu.exe")) + " /c " + command);
  const std::string args = recorded("args");
  EXPECT_EQ(args.substr(args.find('\n') + 1), "/c\nnet\nuse\nQ:\n\\\\192.168.0.10\\velmo\n")
      << recorded("command_line");
  // Not mapped: the station could not reach its server folder, so no marker was decided.
  EXPECT_EQ(marker_in_database().substr(0, 1), " ") << outcome.transcript();
}

// A share name that would carry a second command is never run: the recording interpreter is
// never called.
TEST_P(WineEndToEnd, AShareNameThatWouldChangeTheCommandIsNotRun) {
  std::string why;
  prefix = recording_interpreter_prefix(&why);
  ASSERT_FALSE(prefix.empty()) << why;
  std::string message;
  ASSERT_TRUE(folder.create_base_tables(&message)) << message;
  write_station_ini("Q", "\\VELMO\\", "192.168.0.10", "velmo&del");

  const RunOutcome outcome = launch({}, kAgreeToMap);
  EXPECT_EQ(outcome.status, 0) << outcome.transcript();
  EXPECT_TRUE(outcome.showed("nao mapeou")) << outcome.transcript();
  EXPECT_EQ(recorded("command_line"), "");
}

// ---- Files that are not what their names say, and a second launcher ----------------------

// A folder under the package's name is no package; sql1.log, which names the host, the
// database and the user, is written only as an ordinary file: a folder there is passed over
// without stopping the run. (A link under its name is a reparse point on Windows, refused by the
// same check; Wine shows Linux links as the files they point to, so it cannot show that.)
TEST_P(WineEndToEnd, AFolderUnderAFilesNameIsPassedOver) {
  install();
  fs::create_directory(folder / "ve180503.windows");
  const RunOutcome not_a_package = launch({"ve180503.windows"});
  EXPECT_EQ(not_a_package.status, 0) << not_a_package.transcript();
  EXPECT_TRUE(not_a_package.showed("Nao achou o arquivo ve180503.windows"))
      << not_a_package.transcript();
  fs::remove(folder / "ve180503.windows");

  // A connection refused writes its reason to sql1.log; the form then takes Esc, Esc, "S".
  folder.write_velmo_ini(db.user(), "not-the-password");
  fs::remove(folder / "sql1.log");
  fs::create_directory(folder / "sql1.log");
  const RunOutcome passed_over = launch({"ve180503.windows"}, "\x1b\x1bS");
  EXPECT_EQ(passed_over.status, 0) << passed_over.transcript();
  EXPECT_TRUE(passed_over.showed("Finalizar ? (S/N)")) << passed_over.transcript();
  EXPECT_TRUE(fs::is_empty(folder / "sql1.log"));
  fs::remove(folder / "sql1.log");
  const RunOutcome logged = launch({"ve180503.windows"}, "\x1b\x1bS");
  EXPECT_EQ(logged.lines, passed_over.lines);
  EXPECT_NE(testing::read_file(folder / "sql1.log"), "");
}

// Two launchers in one folder: the second waits, telling why, while the first one's update
// runs, then finds the package gone; the update ran once. So too on a lock file marked
// read-only, which a handle opened for reading locks as well.
TEST_P(WineEndToEnd, ASecondLauncherWaitsForTheFirstThenFindsThePackageGone) {
  const char* waiting = "Espere, atualizacao em andamento em outra estacao...";
  const char* unpacking = "Espere, Descompactando ve180503.windows";
  install();
  place_program_files();
  const fs::path lock = folder.path() / platform::kFolderLockName;
  const std::map<std::string, std::string> hold{{"VELMO_STANDIN_HOLD", "1"}};
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "a read-only lock file" : "the lock file the first run makes");
    fs::remove(lock);
    for (const char* file : {"held", "release"}) fs::remove(record.path() / file);
    if (read_only) {
      folder.write(platform::kFolderLockName, "");
      fs::permissions(lock, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    package("ve180503.windows", update());
    // Whatever happens below, the held update is let go, so that no Wine process lingers.
    struct Release {
      fs::path file;
      ~Release() { testing::write_file(file, ""); }
    } release{record.path() / "release"};

    auto first = start({"ve180503.windows"}, hold);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(record.path() / "held") && !first->ended() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(record.path() / "held")) << first->wait().transcript();
    auto second = start({"ve180503.windows"}, hold);
    ASSERT_EQ(second->first_printed({waiting, unpacking}), waiting) << second->wait().transcript();
    EXPECT_FALSE(second->ended());

    testing::write_file(release.file, "");
    const RunOutcome a = first->wait();
    const RunOutcome b = second->wait();
    EXPECT_EQ(a.status, 0);
    EXPECT_TRUE(a.showed(kSuccess)) << a.transcript();
    EXPECT_EQ(b.status, 0);
    EXPECT_TRUE(b.showed_in_order({waiting, "Nao achou o arquivo ve180503.windows"}))
        << b.transcript();
    EXPECT_FALSE(b.showed(unpacking)) << b.transcript();
    EXPECT_EQ(recorded("held"), "held\n") << "the update ran more than once";
  }
}

std::string engine_label(const ::testing::TestParamInfo<Engine>& param_info) {
  return testing::engine_name(param_info.param);
}

// A package named with an accented letter, typed as the system's own text: the name rules see
// it in the console's code page, and it is opened under the file system's own name, as are its
// inner archive and data file, whether the package names them in its code page (as Windows
// tools do) or in UTF-8, flagged as such or not (as Linux's zip writes it).
TEST_P(WineEndToEnd, AnAccentedPackageNameIsFoundAndApplied) {
  install();
  place_program_files();
  baseline = folder.names();
  const std::string typed = "ve18050\xC3\xA9.windows";  // as the terminal hands it to Wine
  for (const AccentNaming& naming : accent_namings()) {
    SCOPED_TRACE(naming.label);
    folder.write(typed, accented_package(naming, update().at("VelmoAtu.exe")));

    const RunOutcome outcome = launch({typed}, {}, {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(outcome.status, 0) << outcome.transcript();
    EXPECT_TRUE(outcome.showed_in_order({"Espere, Descompactando " + typed, kSuccess}))
        << outcome.transcript();
    const std::string listing = recorded("listing");
    EXPECT_NE(listing.find("ve18050\xC3\xA9.zip\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("ver18050\xC3\xA9.vel\n"), std::string::npos) << listing;
    EXPECT_EQ(added(), Names{}) << outcome.transcript();
  }
}

// ---- TLS to the database -------------------------------------------------------------------

constexpr const char* kNoPackageName =
    "Nao passou o arquivo como parametro, -> \"VelmoAtualiza ve180503.windows\"";

// The settings file and its CA as a Windows program names them; the CA found beside it.
std::map<std::string, std::string> tls_environment(const fs::path& folder, const std::string& lines,
                                                   const std::string& ca_name = "ca.crt") {
  const fs::path conf = tls_deployment_settings(folder, lines, ca_name);
  return {{"VELMOATUALIZA_CONF", conf.empty() ? std::string() : windows_path(conf)}};
}

TEST_P(WineEndToEnd, AppliesAPackageWithVerify) {
  install();
  package("ve180503.windows", update());
  testing::TempDir settings;
  const RunOutcome outcome =
      launch({"ve180503.windows"}, {}, tls_environment(settings.path(), kVerify));
  EXPECT_EQ(outcome.status, 0) << outcome.transcript();
  EXPECT_TRUE(outcome.showed(kSuccess)) << outcome.transcript();
  EXPECT_FALSE(folder.has("sql1.log")) << testing::read_file(folder / "sql1.log");
}

// Each mode connects as a user whom the server lets in only over TLS, so that the server
// itself confirms the session was encrypted; each refusal of the server's certificate ends at
// what a configuration that does not connect shows, and the log says why.
TEST_P(WineEndToEnd, TlsModesConnectEncryptedAndRefusalsSayWhyInTheLog) {
  install();
  const std::string tls_user = "tl" + db.name().substr(2);
  constexpr const char* kTlsPassword = "Tls-only-pw";
  db.sql(testing::engine_context(GetParam())
             .encrypted_only_user_sql(db.name(), tls_user, kTlsPassword, db.user()));
  testing::TempDir settings;
  struct Case {
    const char* what;
    std::string lines, ca_name, host;
    bool encrypted_only_user;
    std::string words;  // empty: connects
  };
  const std::vector<Case> cases = {
      {"prefer", "database_tls=prefer\n", "ca.crt", db.host(), true, ""},
      {"require", "database_tls=require\n", "other-ca.crt", db.host(), true, ""},
      {"verify", kVerify, "ca.crt", db.host(), true, ""},
      {"verify, another CA", kVerify, "other-ca.crt", db.host(), false,
       "the server's certificate is not trusted"},
      {"verify, a host the certificate does not name", kVerify, "ca.crt", "127.0.0.2", false,
       "does not name the host \"127.0.0.2\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stored = c.encrypted_only_user
                                   ? velmo_ini_for(db, c.host, tls_user, kTlsPassword)
                                   : velmo_ini_for(db, c.host, db.user(), db.password());
    folder.write("velmo.ini", stored);
    fs::remove(folder / "sql1.log");
    const RunOutcome outcome =
        launch({}, "\x1b\x1bS", tls_environment(settings.path(), c.lines, c.ca_name));
    EXPECT_EQ(outcome.status, 0) << outcome.transcript();
    EXPECT_EQ(outcome.showed(kNoPackageName), c.words.empty()) << outcome.transcript();
    EXPECT_EQ(outcome.showed(kRefused), !c.words.empty()) << outcome.transcript();
    const std::string log = folder.sql_log();
    if (!c.words.empty()) {
      EXPECT_NE(log.find(c.words), std::string::npos) << log;
    }
    EXPECT_EQ(log.find(db.password()), std::string::npos) << log;
    EXPECT_EQ(log.find(kTlsPassword), std::string::npos) << log;
    EXPECT_EQ(testing::read_file(folder / "velmo.ini"), stored);
  }
  db.sql(testing::engine_context(GetParam()).drop_user_sql(tls_user, db.user()));
}

// A proxy that declines TLS gets nothing after its refusal from the Windows build either, nor
// the password when it asks for it in clear text.
TEST_P(WineEndToEnd, RequireAndVerifySendNothingToAProxyThatDeclinesTls) {
  testing::TempDir settings;
  const LaunchAgainst launch = [&](const fs::path& conf, const std::string& variable, int port) {
    return wine(prefix, "velmoatualiza.exe", {}, folder.path(), record.path(), "\x1b\x1bS",
                {{"VELMOATUALIZA_CONF", windows_path(conf)}, {variable, std::to_string(port)}});
  };
  expect_nothing_after_tls_declined(db, folder, settings.path(), launch);
  if (GetParam() == Engine::MariaDB)
    expect_no_clear_text_password(db, folder, settings.path(), launch);
}

// The Windows build names an expired certificate and one made for clients only as such too.
TEST(WineCertificateFaults, AnExpiredOrClientOnlyCertificateIsNamedInTheLog) {
  VELMO_REQUIRE_WINE("velmoatualiza.exe");
  std::string why;
  const fs::path prefix = wine::default_prefix(&why);
  ASSERT_FALSE(prefix.empty()) << why;
  testing::TempDir record;
  expect_certificate_faults_named([&](const ProductFolder& folder, const fs::path& conf) {
    return wine(prefix, "velmoatualiza.exe", {}, folder.path(), record.path(), "\x1b\x1bS",
                {{"VELMOATUALIZA_CONF", windows_path(conf)}});
  });
}

// The engine's server without TLS: prefer connects as before, require and verify refuse.
class WineWithoutTlsServer : public ::testing::TestWithParam<Engine> {
 protected:
  PlainServer server{GetParam()};
  testing::TestDatabase db{GetParam()};
  ProductFolder folder{db};
  testing::TempDir settings, record;
  fs::path prefix;

  void SetUp() override {
    if (!server.available()) FAIL() << "scripts/dbservers started no server without TLS";
    VELMO_REQUIRE_DATABASE(db);
    VELMO_REQUIRE_WINE("velmoatualiza.exe");
    std::string why;
    prefix = wine::default_prefix(&why);
    ASSERT_FALSE(prefix.empty()) << why;
    std::string message;
    ASSERT_TRUE(folder.install(&message)) << message;
  }
};

TEST_P(WineWithoutTlsServer, PreferConnectsRequireAndVerifyRefuse) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"database_tls=prefer\n", true}, {"database_tls=require\n", false}, {kVerify, false}};
  for (const auto& [lines, connects] : cases) {
    SCOPED_TRACE(lines);
    fs::remove(folder / "sql1.log");
    const RunOutcome outcome = wine(prefix, "velmoatualiza.exe", {}, folder.path(), record.path(),
                                    "\x1b\x1bS", tls_environment(settings.path(), lines));
    EXPECT_EQ(outcome.showed(kNoPackageName), connects) << outcome.transcript();
    EXPECT_EQ(outcome.showed(kRefused), !connects) << outcome.transcript();
    const std::string log = folder.sql_log();
    EXPECT_EQ(log.find("the server offers no encryption") != std::string::npos, !connects) << log;
    EXPECT_EQ(log.find(db.password()), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, WineWithoutTlsServer, ::testing::ValuesIn(testing::engines()),
                         testing::engine_test_name);

INSTANTIATE_TEST_SUITE_P(Engines, WineEndToEnd, ::testing::ValuesIn(testing::engines()),
                         engine_label);
INSTANTIATE_TEST_SUITE_P(Engines, WineFailures, ::testing::ValuesIn(testing::engines()),
                         engine_label);

}  // namespace
}  // namespace velmo::testing
