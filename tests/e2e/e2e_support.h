// End-to-end test helpers: a product folder on a test database (velmo.ini written by the
// launcher's own composer, the base tables made by velmo-basedb), version packages made by
// Info-ZIP zip, a stand-in update executable, and runs of the real program whose plain output
// (one line per footer text and alert) and exit status the tests read.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "run/settings.h"
#include "support/test_support.h"
#include "support/tmux_pane.h"

namespace velmo::testing {

namespace fs = std::filesystem;

// What the launcher prints, as these tests look for it.
inline constexpr const char* kSuccess = "Atualizacao Concluida com Sucesso pelo \"VelmoAtualiza\"";
inline constexpr const char* kNotCompleted = "Atualizacao Nao Foi Concluida";
inline constexpr const char* kRefused = " Erro de Conexao , olhe o sql1.log ";
inline constexpr const char* kUpkeep =
    "Conferindo Inconsistencias 002 - Conferindo Estrutura de Tabelas ...";
// Deployment settings' lines that make a station verify the server's certificate.
inline constexpr const char* kVerify = "database_tls=verify\ndatabase_ca_file=ca.crt\n";

// How one run of a program ended and what it printed.
struct RunOutcome {
  int status = -1;                 // exit status; -1 when it did not end by itself
  std::vector<std::string> lines;  // standard output, line by line, line ends removed
  std::string errors;              // standard error

  // Whether a line reads `text`, blanks around either aside.
  bool showed(std::string_view text) const;
  // Whether lines read `texts`, in this order, other lines between them allowed.
  bool showed_in_order(const std::vector<std::string>& texts) const;
  // Every line, for failure messages.
  std::string transcript() const;
};

// Runs `program` with `args` in `folder`, standard input from `input` (/dev/null when empty),
// `environment` added to the test's own; a run longer than `limit_seconds` is killed.
RunOutcome run_program(const fs::path& program, const std::vector<std::string>& args,
                       const fs::path& folder, const std::string& input = {},
                       const std::map<std::string, std::string>& environment = {},
                       int limit_seconds = 300);

// A program started and not waited for, so that a test can signal or kill it meanwhile. One
// not waited for is killed and reaped at the end of its scope.
class StartedProgram {
 public:
  StartedProgram(const fs::path& program, const std::vector<std::string>& args,
                 const fs::path& folder, const std::string& input = {},
                 const std::map<std::string, std::string>& environment = {});
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  int pid() const { return pid_; }
  // Whether it has ended (and been reaped).
  bool ended();
  // Waits up to `limit_seconds` for a line of its standard output that holds `text`; false when
  // none came, or when it ended first.
  bool wait_for_output(const std::string& text, int limit_seconds = 60);
  // Waits for its end, killing it after `limit_seconds`; how it ended and what it printed.
  RunOutcome wait(int limit_seconds = 300);
  // Waits until a line of what it printed so far reads one of `texts` (as RunOutcome::showed
  // reads it) and returns that text; empty when it ended or `limit_seconds` passed without one.
  std::string first_printed(const std::vector<std::string>& texts, int limit_seconds = 120);
  // The signal that ended it, 0 when it exited (valid after wait()).
  int end_signal() const { return end_signal_; }

 private:
  testing::TempDir scratch_;
  int pid_ = -1;
  bool reaped_ = false;
  int raw_status_ = 0;
  int end_signal_ = 0;
};

// The launcher as built, and the deployment settings these tests run it with.
fs::path launcher_binary();
// The launcher with the tests' hooks (tests/hooked), built for the tests alone.
fs::path hooked_launcher_binary();
fs::path deployment_settings_file();
const DeploymentSettings& deployment();

// A system user other than the one the tests run as ("nobody"), to run the launcher as a second
// user of a product folder. Taking another user's identity needs root: `available()` is false
// otherwise.
class OtherUser {
 public:
  OtherUser();
  bool available() const { return available_; }
  unsigned uid() const { return uid_; }
  unsigned gid() const { return gid_; }
  // The command line (a program, then its arguments) that runs `line` as this user, in that
  // user's group alone.
  std::vector<std::string> command(const std::vector<std::string>& line) const;

 private:
  bool available_ = false;
  unsigned uid_ = 0, gid_ = 0;
};

// Call at the top of a test that needs a second user: skips when there is none, fails instead
// when VELMO_REQUIRE_OTHER_USER is set (CI, run as root).
#define VELMO_REQUIRE_OTHER_USER(user)                                                   \
  do {                                                                                   \
    if (!(user).available()) {                                                           \
      if (std::getenv("VELMO_REQUIRE_OTHER_USER")) FAIL() << "no second user to run as"; \
      GTEST_SKIP() << "running as a second user needs root and setpriv";                 \
    }                                                                                    \
  } while (0)

// A product folder for one installation on `db`: a folder "velmo" inside a temporary folder
// of its own, so that a test can also see that nothing appeared beside it.
class ProductFolder {
 public:
  explicit ProductFolder(const testing::TestDatabase& db);

  const fs::path& path() const { return folder_; }
  // The temporary folder that holds the product folder.
  const fs::path& outside() const { return root_.path(); }
  fs::path operator/(std::string_view name) const { return folder_ / std::string(name); }

  // velmo.ini for the test database, as the configuration form would save it for a server.
  void write_velmo_ini() const;
  // The same for another database user of the test database.
  void write_velmo_ini(const std::string& user, const std::string& password) const;
  // The base tables in the test database; false (with the tool's message) when that failed.
  bool create_base_tables(std::string* message = nullptr) const;
  // Both: a folder in which the launcher connects and goes on to the package.
  bool install(std::string* message = nullptr) const;

  // Lets `user` update here beside the test's own user, as on a station several system users
  // update from: the folder writable by that user's group, the folders around it passable, and
  // the launcher and its deployment settings, copied beside it, what every run here uses.
  void share_with(const OtherUser& user);

  // Runs the launcher here with the deployment settings of these tests.
  RunOutcome launch(const std::vector<std::string>& args, const std::string& input = {}) const;
  // The same, not waited for; as `user` when one is given (see share_with), and `program` in
  // place of the launcher when given.
  // `environment` is added to the deployment settings' variable.
  std::unique_ptr<StartedProgram> start(
      const std::vector<std::string>& args, const OtherUser* user = nullptr,
      const fs::path& program = {},
      const std::map<std::string, std::string>& environment = {}) const;

  // Names of the entries of the folder, sorted.
  std::set<std::string> names() const;
  bool has(std::string_view name) const;
  void write(std::string_view name, const std::string& bytes) const;
  // The driver's log here: empty when it is missing (nothing failed).
  std::string sql_log() const;

 private:
  const testing::TestDatabase& db_;
  testing::TempDir root_;
  fs::path folder_;
  fs::path launcher_;
  fs::path settings_;
};

// A ZIP archive made by Info-ZIP zip from `entries` (stored name, content), each stored as a
// file without execute permission; encrypted with the traditional PKWARE method under
// `password` when one is given. Returns the archive's bytes.
std::string zip_archive(const std::map<std::string, std::string>& entries,
                        const std::optional<std::string>& password = std::nullopt);

// The same archive with every occurrence of `stored` among its entry names replaced by
// `replacement` of the same length, in the local headers and the central directory alike:
// names zip itself would never store, such as "../x".
std::string rename_entry(std::string archive, std::string_view stored,
                         std::string_view replacement);

// A version package: the inner archive `inner_name` holding `inner_entries`, itself the one
// entry of an archive encrypted under `password`.
std::string version_package(const std::string& inner_name,
                            const std::map<std::string, std::string>& inner_entries,
                            const std::string& password);
// The same, made so that `wrong_password` is refused as a wrong password (not read as damaged
// data); see zip_refuses_password.
std::string version_package_refusing(const std::string& inner_name,
                                     const std::map<std::string, std::string>& inner_entries,
                                     const std::string& password,
                                     const std::string& wrong_password);

// The password under which the launcher opens the package of `version` (six characters).
std::string package_password_for(std::string_view version);

// What the stand-in update executable does before it ends.
enum class UpdateBehaviour {
  Completes,           // deletes the start marker, exit status 0
  CompletesWithError,  // deletes the start marker, exit status 5
  LeavesMarker,        // keeps the start marker, exit status 0
  FailsLeavingMarker,  // keeps the start marker, exit status 7
};

// A shell script to be packed as "VelmoAtu.exe". It records in `record_folder`: "args" (its
// working folder, then each argument on a line), "listing" (the names in its working folder
// while it ran) and "marker" (a copy of the start marker, when there was one).
std::string stand_in_update_executable(UpdateBehaviour behaviour, const fs::path& record_folder);

// A named point of the package step at which a run of the hooked launcher is held, through a
// FIFO of the test's own that the run opens there and reads to its end.
class Hold {
 public:
  explicit Hold(const std::string& point);
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  // The setting of the environment that names the point and the FIFO to the launcher.
  std::map<std::string, std::string> environment() const;
  // Waits until `run` is held here, then runs `change` and lets the run go on; false when the
  // run ended, or 120 s passed, without coming here.
  bool release(StartedProgram& run, const std::function<void()>& change = {}) const;

 private:
  std::string point_;
  testing::TempDir dir_;
  fs::path fifo_;
};

// "ve180503.windows" run by the hooked launcher in `folder` with `environment`, held at `point`
// while `change` alters the folder, so that the change always lands there.
RunOutcome run_held_at(const fs::path& folder,
                       const std::map<std::string, std::string>& environment,
                       const std::string& point, const std::function<void()>& change);

// The ways a package named "ve18050" + e acute + ".windows" may store the e acute in the names
// of its entries: in the console code page (0x82), as Windows tools do; in UTF-8 without the
// format's flag, as Linux's zip does; and in UTF-8 flagged.
struct AccentNaming {
  const char* label;
  std::string accent;  // the stored bytes of the accented letter
  bool flagged;        // whether the names carry the UTF-8 flag
};
const std::vector<AccentNaming>& accent_namings();
// That package (version "18050" + e acute): its inner archive, "ve18050" + e acute + ".zip",
// holds `update` as "VelmoAtu.exe" and the data file, each name stored as `naming` says.
std::string accented_package(const AccentNaming& naming, const std::string& update);

// "ve180503.windows" in `folder`: a version package whose update executable completes,
// recording in `record_folder` as stand_in_update_executable does.
void place_completing_package(const ProductFolder& folder, const fs::path& record_folder);

// The programs the build makes, for the suites that run each one, and their test names.
inline const std::vector<std::string> kPrograms = {"velmoatualiza", "velmo-basedb",
                                                   "velmo-writeini"};
std::string program_test_name(const ::testing::TestParamInfo<std::string>& info);

// A stand-in update executable that runs until a stop signal reaches it. It records in
// `record_folder`: "pid" (its process id), "running" (made once it waits) and "signal" (the
// name of the signal that reached it: TERM, HUP, INT or QUIT). On the signal it deletes the
// start marker when `completes` holds, then ends.
std::string waiting_update_executable(bool completes, const fs::path& record_folder);

// The real terminal's helpers (tests/support/tmux_pane.h), as these tests name them.
using testing::pane_rows;
using testing::Tmux;

// The program files a product folder holds, with the local time of their last write and the
// fields of m226 where the launcher records them.
struct ProgramFile {
  const char* name;
  const char* dtos;
  const char* time;
  std::string content;
  const char* ref_date;
  const char* ref_time;
  const char* ref_size;
  const char* installed_date;
  const char* installed_time;
};
const std::vector<ProgramFile>& program_files();
// Writes the program files into `folder`, each with its last write.
void place_program_files(const ProductFolder& folder);

// The example deployment settings with `tls_lines` added, written as velmoatualiza.conf in
// `folder` with a copy of the test servers' certificate `ca_name` (ca.crt: their CA,
// other-ca.crt: a CA that signed nothing of theirs) beside it as ca.crt. Returns the file; empty
// when scripts/dbservers made no certificates.
fs::path tls_deployment_settings(const fs::path& folder, const std::string& tls_lines,
                                 const std::string& ca_name = "ca.crt");

// Points this process, and the programs it starts, at the engine's server without TLS for its
// life: a TestDatabase made meanwhile, the base tables and the launcher alike.
class PlainServer {
 public:
  explicit PlainServer(testing::Engine engine);
  ~PlainServer();
  PlainServer(const PlainServer&) = delete;
  PlainServer& operator=(const PlainServer&) = delete;
  bool available() const { return available_; }

 private:
  std::string variable_, previous_;
  bool available_ = false;
};

// The bytes of velmo.ini of a server machine on `db` whose database host is `host`, logging in
// as `user`, as the configuration form would compose them, for a folder written to directly.
std::string velmo_ini_for(const testing::TestDatabase& db, const std::string& host,
                          const std::string& user, const std::string& password);

// Runs the launcher (on Linux or under Wine) in its product folder with the deployment settings
// file `conf`, the engine's port variable `port_variable` set to `port`, and the operator's answers
// to a refused connection as its input.
using LaunchAgainst =
    std::function<RunOutcome(const fs::path& conf, const std::string& port_variable, int port)>;

// Runs `launch` against a server of the test's own that declines TLS, with each TLS mode in turn
// (velmo.ini written into `folder` for `db`, the settings in `settings`): with require and verify
// nothing at all follows the server's refusal (no user name, no password or answer derived from
// it) and sql1.log says why; prefer, the control, logs in as it would without TLS.
void expect_nothing_after_tls_declined(const testing::TestDatabase& db, const ProductFolder& folder,
                                       const fs::path& settings, const LaunchAgainst& launch);

// MariaDB: a server that lets the station log in without TLS, then asks for the password in clear
// text (mysql_clear_password, or dialog's PAM prompt), gets nothing more.
void expect_no_clear_text_password(const testing::TestDatabase& db, const ProductFolder& folder,
                                   const fs::path& settings, const LaunchAgainst& launch);

// Runs the launcher (on Linux or under Wine) in `folder` with the deployment settings file
// `conf`, the operator's answers to a refused connection as its input.
using LaunchIn = std::function<RunOutcome(const ProductFolder& folder, const fs::path& conf)>;

// On servers of the test's own, which show an expired certificate and then one made for clients
// only: `launch` with verify is refused on both engines, and sql1.log names each fault.
void expect_certificate_faults_named(const LaunchIn& launch);

// The environment settings (" NAME=value" each) that point a program at the throw-away servers.
std::string server_environment();

// Row 4 of the configuration form as pane_rows gives it, for the local folder `local`: the
// folder in its field of 32 columns, a blank, then the whole version label.
std::string form_folder_row(const std::string& local);

}  // namespace velmo::testing
