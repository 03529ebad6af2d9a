// End-to-end test helpers; see e2e_support.h.
#include "e2e/e2e_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "config/current_folder.h"
#include "config/velmo_ini_writer.h"
#include "console/console.h"
#include "data/sqldriver/driver.h"
#include "e2e/own_servers.h"
#include "run/deployment.h"
#include "run/scrambling.h"
#include "support/engine_context.h"
#include "support/fake_server.h"
#include "support/test_run.h"
#include "support/zip_parts.h"

extern char** environ;

namespace velmo::testing {
namespace {

// Cuts blanks, tabs and carriage returns from both ends and leaves those inside alone. For "  ok
// \r" the first kept index is 2 and the last is 3, so substr(2, 2) gives "ok".
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  // Text of blanks alone has no first character to keep; without this return, substr would be
  // called with npos and throw.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// A newline at the end of the text adds no empty line: "a\r\nb\n" gives "a" and "b". One carriage
// return is dropped per line, and empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The test's environment with `extra` laid over it, as "NAME=value" texts.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra) {
  // The map holds one value per name, so an entry of `extra` replaces an inherited one instead of
  // standing beside it as a duplicate.
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Splitting at the first equals sign keeps later ones in the value: "A=b=c" becomes name "A"
    // with value "b=c". Entries without a sign are dropped.
    const auto equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : extra) merged[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : merged) result.push_back(name + "=" + value);
  return result;
}

}  // namespace

// Compares whole lines after trimming both sides, so a text that is just part of a longer line
// does not count as shown.
bool RunOutcome::showed(std::string_view text) const {
  const std::string wanted = trim(text);
  for (const auto& line : lines) {
    if (trim(line) == wanted) return true;
  }
  return false;
}

// One pass with a cursor into `texts`: a matching line moves it on by one, and other lines may lie
// between. Lines a, x, b satisfy {a, b}, while b, a stop with the cursor at 1 and fail. One line
// can satisfy one text at most, and an empty list is met by any output.
bool RunOutcome::showed_in_order(const std::vector<std::string>& texts) const {
  std::size_t next = 0;
  for (const auto& line : lines) {
    if (next < texts.size() && trim(line) == trim(texts[next])) ++next;
  }
  return next == texts.size();
}

std::string RunOutcome::transcript() const {
  std::string text = "exit status " + std::to_string(status) + "\n--- output:\n";
  for (const auto& line : lines) text += line + "\n";
  if (!errors.empty()) text += "--- errors:\n" + errors;
  return text;
}

// Returns once the child is forked, without waiting for it to get going. A program that cannot be
// started therefore shows up later, as an exit status from wait(), and not as an exception here.
StartedProgram::StartedProgram(const fs::path& program, const std::vector<std::string>& args,
                               const fs::path& folder, const std::string& input,
                               const std::map<std::string, std::string>& environment) {
  // With no input the child reads /dev/null and meets end of file at once, instead of sharing the
  // test's own standard input.
  const fs::path in_path = input.empty() ? fs::path("/dev/null") : scratch_.path() / "stdin";
  if (!input.empty()) testing::write_file(in_path, input);
  const fs::path out_path = scratch_.path() / "stdout";
  const fs::path err_path = scratch_.path() / "stderr";

  // Everything the child needs is made before fork.
  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of argv_text, so that vector must not change from here
  // until execve has used them. The same holds for envp and env_text below.
  for (auto& arg : argv_text) argv.push_back(arg.data());
  // execve finds the end of both arrays by a null pointer.
  argv.push_back(nullptr);
  std::vector<std::string> env_text = environment_with(environment);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string folder_text = folder.string();

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(folder_text.c_str()) != 0) {
      // _exit leaves without running exit handlers or flushing stdio buffers that fork copied from
      // the test process. Status 126 means the streams or the folder could not be set up, 127 that
      // execve failed.
      _exit(126);
    }
    // Started as from a terminal, even when the tests run as a background job, which ignores
    // interrupt and quit: an ignored signal would stay ignored in the launcher.
    for (int sig : {SIGINT, SIGQUIT}) signal(sig, SIG_DFL);
    // execve does not search PATH, and the folder has already been changed, so a relative program
    // path would be looked up from `folder`.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  pid_ = child;
}

// A program still running when the object goes away is killed and collected, so no child outlives
// its test. One already collected is left alone, because the system may have given its process
// number to another process.
StartedProgram::~StartedProgram() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &raw_status_, 0);
  }
}

// Checks without blocking, and collects the child the first time it is found to have ended.
// raw_status_ then holds what wait() decodes. The flag keeps later calls from asking waitpid about
// a child that is already gone.
bool StartedProgram::ended() {
  if (reaped_) return true;
  const pid_t done = waitpid(pid_, &raw_status_, WNOHANG);
  // waitpid returns 0 while the child is still running, so just its own process number counts as
  // an end.
  if (done == pid_) reaped_ = true;
  return reaped_;
}

// Looks for `text` anywhere in the output so far, even in the middle of a line, unlike
// first_printed, which compares whole lines. It rereads the file every 50 ms and gives up when the
// program has ended or the limit has passed.
bool StartedProgram::wait_for_output(const std::string& text, int limit_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  for (;;) {
    // Read before looking at its end, so that a line printed just before it is not missed.
    const bool seen =
        testing::read_file(scratch_.path() / "stdout").find(text) != std::string::npos;
    if (seen) return true;
    if (ended() || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Waits for the end and gathers the outcome; a run past the limit is killed, and what it had
// written by then is still returned. The call also works after ended() has collected the child,
// since the raw status is kept.
RunOutcome StartedProgram::wait(int limit_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  bool killed = false;
  while (!ended()) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      // This wait can block without a limit of its own because SIGKILL cannot be caught or
      // ignored.
      waitpid(pid_, &raw_status_, 0);
      reaped_ = true;
      killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  RunOutcome outcome;
  // The exit status means something only for a normal exit. A program that exits with 5 gives
  // status 5 and signal 0; one ended by SIGTERM gives -1 and 15; one killed here for taking too
  // long gives -1 and 0, so the two kinds of -1 can be told apart.
  outcome.status = !killed && WIFEXITED(raw_status_) ? WEXITSTATUS(raw_status_) : -1;
  end_signal_ = !killed && WIFSIGNALED(raw_status_) ? WTERMSIG(raw_status_) : 0;
  outcome.lines = split_lines(testing::read_file(scratch_.path() / "stdout"));
  outcome.errors = testing::read_file(scratch_.path() / "stderr");
  return outcome;
}

// Returns whichever of `texts` appears on the earliest output line; the order within `texts`
// matters only if several match the same line. An empty result means none was printed before the
// program ended or the limit passed.
std::string StartedProgram::first_printed(const std::vector<std::string>& texts,
                                          int limit_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  for (;;) {
    // Its end is seen before the output is read, so that a last line still counts.
    const bool over = ended();
    RunOutcome so_far;
    so_far.lines = split_lines(testing::read_file(scratch_.path() / "stdout"));
    for (const auto& line : so_far.lines) {
      for (const auto& text : texts) {
        // A one-line outcome lets showed() do the comparison, so the trimming rule is the same in
        // both places.
        RunOutcome one;
        one.lines = {line};
        if (one.showed(text)) return text;
      }
    }
    if (over || std::chrono::steady_clock::now() > deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Starts the program and blocks until it ends or the limit kills it. The program has been
// collected by then, so the destructor of `started` has nothing left to kill.
RunOutcome run_program(const fs::path& program, const std::vector<std::string>& args,
                       const fs::path& folder, const std::string& input,
                       const std::map<std::string, std::string>& environment, int limit_seconds) {
  StartedProgram started(program, args, folder, input, environment);
  return started.wait(limit_seconds);
}

fs::path launcher_binary() { return fs::path(VELMO_BINARY_DIR) / "velmoatualiza"; }
fs::path hooked_launcher_binary() { return fs::path(VELMO_BINARY_DIR) / "velmoatualiza-hooked"; }

fs::path deployment_settings_file() {
  return fs::path(VELMO_SOURCE_DIR) / "deploy" / "velmoatualiza.conf";
}

// Writes a settings file made of the deployment's own settings followed by `tls_lines`, with the
// CA certificate beside it under the fixed name ca.crt. Returns an empty path, and writes nothing,
// when VELMO_TEST_TLS_DIR is not set.
fs::path tls_deployment_settings(const fs::path& folder, const std::string& tls_lines,
                                 const std::string& ca_name) {
  const char* certificates = std::getenv("VELMO_TEST_TLS_DIR");
  if (certificates == nullptr) return {};
  fs::copy_file(fs::path(certificates) / ca_name, folder / "ca.crt",
                fs::copy_options::overwrite_existing);
  const fs::path file = folder / "velmoatualiza.conf";
  testing::write_file(file, testing::read_file(deployment_settings_file()) + tls_lines);
  return file;
}

// Puts the engine's plain port in the variable that normally names its port, so programs started
// from now on are pointed there. If no plain port is configured, available_ is false and the
// variable keeps its value.
PlainServer::PlainServer(testing::Engine engine)
    : variable_(testing::engine_context(engine).port_variable()) {
  const char* plain = std::getenv(testing::engine_context(engine).plain_port_variable().c_str());
  available_ = plain != nullptr;
  // The old value is copied before setenv replaces it; a pointer from getenv could not be relied
  // on afterwards.
  if (const char* value = std::getenv(variable_.c_str())) previous_ = value;
  if (available_) setenv(variable_.c_str(), plain, 1);
}

PlainServer::~PlainServer() { setenv(variable_.c_str(), previous_.c_str(), 1); }

// Builds the bytes of a velmo.ini in memory, for tests that need a host, user or password of their
// own choosing. The composed text is scrambled with the deployment's key and generator, and the
// closing 0x1A byte is added afterwards, so that byte stays unscrambled.
std::string velmo_ini_for(const testing::TestDatabase& db, const std::string& host,
                          const std::string& user, const std::string& password) {
  // The values are matched to the fields by position, so a change in the order of VelmoIniValues
  // would shift them without a compile error wherever the types still agree.
  config::VelmoIniValues values{"\\VELMO",        "S",  "",       "N",       "",  "", "S", "A", "S",
                                db.type_letter(), user, password, db.name(), host};
  return run::CRIPTOGRAFA_DADO(config::compose_velmo_ini_text(values), deployment().data_key,
                               deployment().generator) +
         "\x1A";
}

namespace {

// One message as the client sent it: a MariaDB packet (its length in the first three bytes, then
// its number) or PostgreSQL's start-up message (its length, itself included, in four).
std::string receive_message(testing::Engine engine, FakeServer::Peer& peer) {
  // Four bytes cover the header of both protocols: MariaDB's three length bytes and packet number,
  // or PostgreSQL's four length bytes. Fewer than four are handed back as they came.
  const std::string start = peer.receive(4);
  if (start.size() < 4) return start;
  // Going through unsigned char first keeps a byte of 0x80 or above from turning into a huge
  // number by sign extension.
  auto byte = [&](int i) { return static_cast<std::size_t>(static_cast<unsigned char>(start[i])); };
  // PostgreSQL sends the high byte first and counts the length field itself: 00 00 00 54 is 84, so
  // 80 bytes remain. MariaDB sends the low byte first and leaves its header out of the count: 20
  // 00 00 01 means 32 more bytes.
  const std::size_t rest = engine == testing::Engine::PostgreSQL
                               ? (byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3)) - 4
                               : byte(0) | byte(1) << 8 | byte(2) << 16;
  return start + peer.receive(rest);
}

// The server's side up to where it declines TLS: PostgreSQL answers the client's request for
// TLS with "N"; MariaDB's greeting leaves the capability out.
void decline_tls(testing::Engine engine, FakeServer::Peer& peer) {
  if (engine == testing::Engine::PostgreSQL) {
    peer.receive(8);  // SSLRequest
    peer.send("N");
  } else {
    peer.send(FakeServer::mariadb_greeting_without_tls());
  }
}

}  // namespace

// Runs the launcher against a server that declines TLS, once per setting. With require or kVerify
// nothing may follow the refusal, while with prefer the login must still arrive. The launcher
// reports kRefused in each case, because after a login the script simply hangs up.
void expect_nothing_after_tls_declined(const testing::TestDatabase& db, const ProductFolder& folder,
                                       const fs::path& settings, const LaunchAgainst& launch) {
  const testing::Engine engine = db.engine();
  folder.write("velmo.ini", velmo_ini_for(db, db.host(), db.user(), db.password()));
  struct Case {
    std::string lines;
    bool logs_in;
  };
  for (const Case& c : std::vector<Case>{
           {"database_tls=require\n", false}, {kVerify, false}, {"database_tls=prefer\n", true}}) {
    SCOPED_TRACE(c.lines);
    // The script uses `c` and `engine` by reference; both are declared before the server and so
    // outlive it.
    FakeServer server([&](FakeServer::Peer& peer) {
      decline_tls(engine, peer);
      // The login, when one comes, is all the proxy needs.
      if (c.logs_in) {
        receive_message(engine, peer);
        peer.hang_up();
      }
    });
    // Removing the log of the previous case makes sure the words looked for below come from this
    // run. A log that does not exist yet is no error for fs::remove.
    fs::remove(folder / "sql1.log");
    const RunOutcome outcome =
        launch(tls_deployment_settings(settings, c.lines),
               testing::engine_context(engine).port_variable(), server.port());
    EXPECT_TRUE(outcome.showed(kRefused)) << outcome.transcript();
    // This has to be an ASSERT, since the checks below index the first connection.
    ASSERT_EQ(server.sent().size(), 1u) << outcome.transcript();
    if (c.logs_in) {
      // Both protocols carry the user name readably in the login message, so finding it shows that
      // a login was sent without TLS.
      EXPECT_NE(server.sent()[0].find(db.user()), std::string::npos);
      continue;
    }
    EXPECT_EQ(server.sent_after_script()[0], "") << outcome.transcript();
    const std::string log = folder.sql_log();
    EXPECT_NE(log.find("the server offers no encryption"), std::string::npos) << log;
  }
}

// The server answers the login by asking for a plugin that would send the password readably. The
// launcher must give up: the password may not appear in what it sent, and nothing may follow the
// request.
void expect_no_clear_text_password(const testing::TestDatabase& db, const ProductFolder& folder,
                                   const fs::path& settings, const LaunchAgainst& launch) {
  folder.write("velmo.ini", velmo_ini_for(db, db.host(), db.user(), db.password()));
  // Both client plugins hand over what the user typed as it is, so the same expectations apply to
  // each.
  for (const std::string plugin : {"mysql_clear_password", "dialog"}) {
    SCOPED_TRACE(plugin);
    FakeServer server([&](FakeServer::Peer& peer) {
      peer.send(FakeServer::mariadb_greeting_without_tls());
      receive_message(testing::Engine::MariaDB, peer);
      peer.send(FakeServer::mariadb_switch_to(plugin, 2));
    });
    const RunOutcome outcome =
        launch(tls_deployment_settings(settings, ""),
               testing::engine_context(testing::Engine::MariaDB).port_variable(), server.port());
    EXPECT_TRUE(outcome.showed(kRefused)) << outcome.transcript();
    ASSERT_EQ(server.sent().size(), 1u) << outcome.transcript();
    EXPECT_EQ(server.sent()[0].find(db.password()), std::string::npos);
    EXPECT_EQ(server.sent_after_script()[0], "");
  }
}

void expect_certificate_faults_named(const LaunchIn& launch) {
  OwnServers servers;
  VELMO_REQUIRE_OWN_SERVERS(servers);
  // Set before the databases are made and kept until the function returns, so that the databases
  // and the launched programs all run under the environment of the test's own servers.
  Environment switched(servers.environment());
  struct Station {
    // ProductFolder is built from this database, and the pointer keeps the database at one address
    // while the vector grows. Members are destroyed in reverse order, so the folder goes before
    // the database.
    std::unique_ptr<testing::TestDatabase> db;
    std::unique_ptr<ProductFolder> folder;
  };
  std::vector<Station> stations;
  for (const testing::Engine engine : testing::engines()) {
    auto db = std::make_unique<testing::TestDatabase>(engine);
    VELMO_REQUIRE_DATABASE(*db);
    auto folder = std::make_unique<ProductFolder>(*db);
    folder->write("velmo.ini", velmo_ini_for(*db, db->host(), db->user(), db->password()));
    stations.push_back({std::move(db), std::move(folder)});
  }
  testing::TempDir settings;
  const fs::path conf = tls_deployment_settings(settings.path(), kVerify);
  const std::vector<std::pair<std::string, std::string>> certificates = {
      {"expired.crt", "the server's certificate is outside the dates it is valid for"},
      {"client-only.crt", "the server's certificate is not made for a server"},
  };
  for (const auto& [certificate, words] : certificates) {
    SCOPED_TRACE(certificate);
    // The certificate is switched once, and then each engine is tried against it; without a
    // successful switch the expected words would be meaningless, hence the ASSERT.
    ASSERT_TRUE(servers.show_certificate(certificate));
    for (const Station& station : stations) {
      SCOPED_TRACE(testing::engine_name(station.db->engine()));
      fs::remove(*station.folder / "sql1.log");
      const RunOutcome outcome = launch(*station.folder, conf);
      EXPECT_TRUE(outcome.showed(kRefused)) << outcome.transcript();
      const std::string log = station.folder->sql_log();
      EXPECT_NE(log.find(words), std::string::npos) << log;
      // The log has to name the fault without giving away the password used for the attempt.
      EXPECT_EQ(log.find(station.db->password()), std::string::npos) << log;
    }
  }
}

// The settings are read on the first call and kept for the rest of the process, so a later change
// to the file has no effect and the returned reference stays valid.
const DeploymentSettings& deployment() {
  static const DeploymentSettings settings =
      run::load_deployment_settings(deployment_settings_file());
  return settings;
}

// The product folder lies one level below the temporary root, which leaves room beside it for the
// programs that share_with() copies.
ProductFolder::ProductFolder(const testing::TestDatabase& db)
    : db_(db),
      folder_(root_.path() / "velmo"),
      launcher_(launcher_binary()),
      settings_(deployment_settings_file()) {
  fs::create_directories(folder_);
}

void ProductFolder::write_velmo_ini() const { write_velmo_ini(db_.user(), db_.password()); }

void ProductFolder::write_velmo_ini(const std::string& user, const std::string& password) const {
  // The launcher's own composer, run as the configuration form runs it: in the product folder,
  // with the run's keys.
  testing::TempDir scratch;
  // The log goes to the scratch folder, so composing the file leaves no sql1.log in the product
  // folder for a test to trip over.
  testing::TestRun test_run(scratch.path() / "sql1.log", deployment());
  Run& run = test_run.run;

  // This must come before the current folder's name is taken below, as that name goes into the
  // file. The previous folder is left behind again when the scope ends.
  testing::InFolder here(folder_);
  config::VelmoIniValues values;
  values.local_folder = config::NOME_DO_DIRETORIO_ATUAL();
  values.role = "S";
  values.keep_mapping = "N";
  values.update_mode = "A";
  values.update_console = "S";
  values.type = db_.type_letter();
  values.user = user;
  values.password = password;
  values.database = db_.name();
  values.host = db_.host();
  if (!config::write_velmo_ini(run, values)) {
    throw std::runtime_error("velmo.ini could not be written in " + folder_.string());
  }
}

// Returns whether the tool exited with 0. `message` may be null and is filled only on failure,
// with the tool's whole transcript.
bool ProductFolder::create_base_tables(std::string* message) const {
  // The tool keeps its own log; it stays out of the product folder.
  testing::TempDir scratch;
  const RunOutcome made = run_program(fs::path(VELMO_BINARY_DIR) / "velmo-basedb",
                                      {db_.type_letter(), db_.connection_string()}, scratch.path());
  if (made.status != 0 && message != nullptr) *message = made.transcript();
  return made.status == 0;
}

// The two steps fail differently: an ini file that cannot be written throws, while tables that
// cannot be made give false and a message.
bool ProductFolder::install(std::string* message) const {
  write_velmo_ini();
  return create_base_tables(message);
}

// Uses launcher_ and settings_ as they stand now, so after share_with() the copies in the shared
// place are run.
RunOutcome ProductFolder::launch(const std::vector<std::string>& args,
                                 const std::string& input) const {
  return run_program(launcher_, args, folder_, input, {{"VELMOATUALIZA_CONF", settings_.string()}});
}

std::unique_ptr<StartedProgram> ProductFolder::start(
    const std::vector<std::string>& args, const OtherUser* user, const fs::path& program,
    const std::map<std::string, std::string>& environment) const {
  std::vector<std::string> line = {program.empty() ? launcher_.string() : program.string()};
  line.insert(line.end(), args.begin(), args.end());
  if (user != nullptr) line = user->command(line);
  std::map<std::string, std::string> variables = environment;
  variables["VELMOATUALIZA_CONF"] = settings_.string();
  return std::make_unique<StartedProgram>(line.front(),
                                          std::vector<std::string>(line.begin() + 1, line.end()),
                                          folder_, std::string(), variables);
}

// Opens the folder to a second user through that user's group, and moves the launcher and settings
// to a place the user can reach. It works once per folder: copy_file without an overwrite option
// throws when the copy is already there.
void ProductFolder::share_with(const OtherUser& user) {
  const fs::perms passable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
  // Every folder on the way down must allow passage, or the second user could not reach the
  // product folder whatever its own permissions.
  fs::permissions(root_.path(), passable);
  // The build and the source tree may lie where only the test's own user can reach them.
  const fs::path programs = root_.path() / "programs";
  fs::create_directory(programs);
  fs::permissions(programs, passable);
  fs::copy_file(launcher_, programs / launcher_.filename());
  fs::copy_file(settings_, programs / settings_.filename());
  // From here on launch() and start() use the copies, for the first user as well.
  launcher_ = programs / launcher_.filename();
  settings_ = programs / settings_.filename();
  // A user number of -1 tells chown to keep the owner and change just the group.
  if (::chown(folder_.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(user.gid())) != 0) {
    throw std::runtime_error("cannot give " + folder_.string() + " to the second user's group");
  }
  // Set-group-ID, as such a folder is set up: what either user makes there stays in the group.
  fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_all | fs::perms::set_gid |
                               fs::perms::others_read | fs::perms::others_exec);
}

// Running as another user needs root rights, an account "nobody" that is not root itself, and the
// setpriv tool. If one is missing, available_ is false and the two numbers are not filled in, so
// callers must check it before using command().
OtherUser::OtherUser() {
  const passwd* user = ::getpwnam("nobody");
  available_ =
      ::geteuid() == 0 && user != nullptr && user->pw_uid != 0 && fs::exists("/usr/bin/setpriv");
  if (!available_) return;
  // getpwnam returns storage that a later lookup may overwrite, so the numbers are copied out at
  // once.
  uid_ = user->pw_uid;
  gid_ = user->pw_gid;
}

// Clearing the supplementary groups takes away those inherited from root, leaving access to rest
// on the user and the one group given. The "--" ends setpriv's own options, so arguments of the
// program that begin with a dash reach it untouched.
std::vector<std::string> OtherUser::command(const std::vector<std::string>& line) const {
  std::vector<std::string> as_user = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_),
                                      "--regid=" + std::to_string(gid_), "--clear-groups", "--"};
  as_user.insert(as_user.end(), line.begin(), line.end());
  return as_user;
}

std::set<std::string> ProductFolder::names() const { return testing::file_names(folder_); }

// Looks at the name itself without following links, so a link whose target is gone still counts as
// present. A failed lookup counts as absent instead of throwing.
bool ProductFolder::has(std::string_view name) const {
  std::error_code error;
  return fs::exists(fs::symlink_status(folder_ / std::string(name), error));
}

// A log that was not written reads as empty text, so callers can search it without checking for
// the file first.
std::string ProductFolder::sql_log() const {
  return has("sql1.log") ? testing::read_file(folder_ / "sql1.log") : std::string();
}

void ProductFolder::write(std::string_view name, const std::string& bytes) const {
  testing::write_file(folder_ / std::string(name), bytes);
}

// Writes the entries to a work folder, has the zip tool pack them, and returns the archive's
// bytes; the work folder goes away with the call. Entries are packed in the map's order, sorted by
// name. Without a password the archive is not encrypted.
std::string zip_archive(const std::map<std::string, std::string>& entries,
                        const std::optional<std::string>& password) {
  testing::TempDir work;
  std::string names;
  for (const auto& [name, content] : entries) {
    const fs::path file = work.path() / name;
    // A name may contain slashes, in which case its folders must exist before the file is written.
    fs::create_directories(file.parent_path());
    testing::write_file(file, content);
    // A fixed mode keeps the test user's umask from showing in the permissions zip records.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    names += " " + testing::shell_quoted(name);
  }
  // Changing into the work folder first makes zip store the names as given, without the temporary
  // path. Both names and password are quoted because they pass through the shell.
  const std::string command =
      "cd " + testing::shell_quoted(work.path().string()) + " && zip -q -X " +
      (password ? "-P " + testing::shell_quoted(*password) + " " : "") + "archive.zip" + names;
  if (testing::run_command(command) != 0) throw std::runtime_error("zip failed: " + command);
  return testing::read_file(work.path() / "archive.zip");
}

// A zip archive holds an entry's name in its local header and again in the central directory, so
// every occurrence is replaced. Equal lengths keep the recorded sizes and offsets right. `stored`
// should be distinctive, as the same bytes inside an entry's data would be replaced too.
std::string rename_entry(std::string archive, std::string_view stored,
                         std::string_view replacement) {
  if (stored.size() != replacement.size()) throw std::invalid_argument("names differ in length");
  bool found = false;
  // The search goes on behind the replaced bytes, so a replacement is not examined again: after a
  // hit at 30 with a 12-byte name it resumes at 42.
  for (auto at = archive.find(stored); at != std::string::npos;
       at = archive.find(stored, at + stored.size())) {
    archive.replace(at, stored.size(), replacement);
    found = true;
  }
  if (!found) throw std::invalid_argument("no entry named " + std::string(stored));
  return archive;
}

Hold::Hold(const std::string& point) : point_(point), fifo_(dir_.path() / "hold") {
  if (::mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
}

// The pause is asked for as "point:path of the FIFO" in one variable; a program must be started
// with it for release() to find a reader.
std::map<std::string, std::string> Hold::environment() const {
  return {{"VELMOATUALIZA_TEST_PAUSE", point_ + ":" + fifo_.string()}};
}

// Waits for the run to reach its pause, makes the change, and lets it go on. Returns false, with
// the change not made, if the run ends or two minutes pass first.
bool Hold::release(StartedProgram& run, const std::function<void()>& change) const {
  // Opening for writing succeeds only once the run has opened it for reading.
  int fd = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (fd < 0 && !run.ended() && std::chrono::steady_clock::now() < deadline) {
    // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of blocking, so the
    // loop can also notice that the run has ended.
    fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (fd < 0) return false;
  // The change comes before the close: a reader of a FIFO sees end of file once the last writer
  // has closed it, so the open descriptor is what holds the run.
  if (change) change();
  ::close(fd);
  return true;
}

// Runs the hooked launcher rather than the ordinary one, since it is the one used with a pause
// point. It does not go through ProductFolder, so the caller's environment must carry whatever
// settings the run needs.
RunOutcome run_held_at(const fs::path& folder,
                       const std::map<std::string, std::string>& environment,
                       const std::string& point, const std::function<void()>& change) {
  // Declared before the launcher, so the FIFO is still there until the program has been dealt
  // with.
  const Hold hold(point);
  auto with_hold = environment;
  // merge keeps entries already present, so a pause the caller has set in `environment` would win
  // over this one.
  with_hold.merge(hold.environment());
  StartedProgram launcher(hooked_launcher_binary(), {"ve180503.windows"}, folder, {}, with_hold);
  // An EXPECT lets the function carry on after a missed point, so the outcome is still collected
  // and returned.
  EXPECT_TRUE(hold.release(launcher, change)) << "the run never came to " << point;
  return launcher.wait(120);
}

// The same letter é in three forms: one byte as in DOS code pages 437 and 850, two bytes as UTF-8,
// and those two bytes again with the archive's UTF-8 name flag set.
const std::vector<AccentNaming>& accent_namings() {
  static const std::vector<AccentNaming> namings = {{"code page", "\x82", false},
                                                    {"UTF-8", "\xC3\xA9", false},
                                                    {"flagged UTF-8", "\xC3\xA9", true}};
  return namings;
}

// Builds a package in which the accent appears in the inner archive's name and in the data file's
// name, both stored the same way.
std::string accented_package(const AccentNaming& naming, const std::string& update) {
  const auto stored = [&](const std::string& archive) {
    return naming.flagged ? flag_names_as_utf8(archive) : archive;
  };
  const std::string inner = stored(zip_archive(
      {{"VelmoAtu.exe", update}, {"ver18050" + naming.accent + ".vel", "update data\n"}}));
  // The password is made with the code page byte whichever naming is used: under "UTF-8" the entry
  // is called "ve18050\xC3\xA9.zip" while the password still ends in "18050\x82".
  return stored(zip_archive({{"ve18050" + naming.accent + ".zip", inner}},
                            package_password_for("18050\x82")));
}

// Places a package whose executable finishes its work and leaves its records in `record_folder`.
// The file name is the one run_held_at() passes to the launcher.
void place_completing_package(const ProductFolder& folder, const fs::path& record_folder) {
  folder.write(
      "ve180503.windows",
      version_package(
          "ve180503.zip",
          {{"VelmoAtu.exe", stand_in_update_executable(UpdateBehaviour::Completes, record_folder)},
           {"ver180503.vel", "update data of 180503\n"}},
          package_password_for("180503")));
}

// GoogleTest does not accept hyphens in parameter names, so "velmo-basedb" becomes "velmobasedb".
// Names that differ only by hyphens would collide.
std::string program_test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  std::erase(name, '-');
  return name;
}

// An archive inside an archive: the password protects the outer one, and the inner one is packed
// without.
std::string version_package(const std::string& inner_name,
                            const std::map<std::string, std::string>& inner_entries,
                            const std::string& password) {
  return zip_archive({{inner_name, zip_archive(inner_entries)}}, password);
}

// Traditional zip encryption checks a password against very few bits, so a wrong one slips past
// the check now and then. Packing again draws new random header bytes, and the loop returns the
// first archive that refuses `wrong_password`, or throws after 20 tries.
std::string version_package_refusing(const std::string& inner_name,
                                     const std::map<std::string, std::string>& inner_entries,
                                     const std::string& password,
                                     const std::string& wrong_password) {
  testing::TempDir work;
  const fs::path file = work.path() / "package.zip";
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string bytes = version_package(inner_name, inner_entries, password);
    testing::write_file(file, bytes);
    if (testing::zip_refuses_password(file, wrong_password)) return bytes;
  }
  throw std::runtime_error("unzip never refused the wrong password");
}

std::string package_password_for(std::string_view version) {
  return deployment().package_password_prefix + std::string(version);
}

// Returns a shell script that first records how it was called, then acts out `behaviour`. In
// `record_folder`, which must already exist, "args" gets the working folder on its first line and
// one argument on each further line, "listing" the folder's files, and "marker" a copy of
// inicio_atul.vel if there is one.
std::string stand_in_update_executable(UpdateBehaviour behaviour, const fs::path& record_folder) {
  const std::string record = testing::shell_quoted(record_folder.string());
  std::string script =
      "#!/bin/sh\n"
      "# Stand-in for the product's update executable.\n"
      "{ pwd; for arg in \"$@\"; do printf '%s\\n' \"$arg\"; done; } > " +
      record + "/args\n" + "ls -A > " + record + "/listing\n" +
      "[ -f inicio_atul.vel ] && cp inicio_atul.vel " + record + "/marker\n";
  // The cases combine marker and exit status: removed with 0 or 5, left in place with 0 or 7. The
  // copy of the marker was taken above, before it can be removed.
  switch (behaviour) {
    case UpdateBehaviour::Completes:
      script += "rm -f inicio_atul.vel\nexit 0\n";
      break;
    case UpdateBehaviour::CompletesWithError:
      script += "rm -f inicio_atul.vel\nexit 5\n";
      break;
    case UpdateBehaviour::LeavesMarker:
      script += "exit 0\n";
      break;
    case UpdateBehaviour::FailsLeavingMarker:
      script += "exit 7\n";
      break;
  }
  return script;
}

// Returns a script that runs until a signal comes, writes the signal's name to "signal" and exits
// with 0. `completes` decides whether it removes the marker before leaving.
std::string waiting_update_executable(bool completes, const fs::path& record_folder) {
  const std::string record = testing::shell_quoted(record_folder.string());
  std::string script =
      "#!/bin/sh\n"
      "# Stand-in for an update executable that is still at work when the launcher is stopped.\n"
      "echo $$ > " +
      record +
      "/pid\n"
      "finish() {\n"
      "  echo \"$1\" > " +
      record + "/signal\n";
  if (completes) script += "  rm -f inicio_atul.vel\n";
  // "running" is created after the traps are set, so a test that waits for it knows its signal
  // will be handled. The shell runs a trap once the current command is done, and the short sleeps
  // keep that delay to about 0.05 seconds.
  script +=
      "  exit 0\n"
      "}\n"
      "for s in TERM HUP INT QUIT; do trap \"finish $s\" $s; done\n"
      "touch " +
      record +
      "/running\n"
      "while :; do sleep 0.05; done\n";
  return script;
}

// The folder field is exactly 32 bytes wide: a longer path is cut, a shorter one filled with
// blanks, so "C:\VELMO" gets 24 of them.
std::string form_folder_row(const std::string& local) {
  std::string field = local.substr(0, 32);
  field.resize(32, ' ');
  return "#    Diretorio Local.: " + field + " Versao Banco de Dados  #";
}

// Gives the variables that are set as " NAME=value" pairs, quoted for the shell and each with a
// leading blank, so the text can be joined into a command line. Unset ones are left out, and the
// result may be empty.
std::string server_environment() {
  std::string env;
  for (const char* name : {"PGPORT", "PGHOST", "MYSQL_TCP_PORT", "MYSQL_UNIX_PORT"}) {
    if (const char* value = std::getenv(name))
      env += std::string(" ") + name + "=" + testing::shell_quoted(value);
  }
  return env;
}

// The entries cover different sizes and times: a short file, one of 70000 bytes without an
// extension and dated a second before the new year, and an empty one dated a second after
// midnight.
const std::vector<ProgramFile>& program_files() {
  static const std::vector<ProgramFile> files = {
      {"rorazevi.exe", "20180415", "08:07:06", "rorazevi", "C33147", "C33148", "C33149", "C5157",
       "C5162"},
      {"velmo005", "20171231", "23:59:59", std::string(70000, 'v'), "C33157", "C33158", "C33159",
       "C5156", "C5161"},
      {"velmo003.exe", "20180502", "00:00:01", "", "C5170", "C5171", "C5172", "C5173", "C5174"},
  };
  return files;
}

// Uses an ASSERT, which needs a function returning void and leaves it at the first failure, so
// later files would then not be placed.
void place_program_files(const ProductFolder& folder) {
  for (const auto& file : program_files()) {
    folder.write(file.name, file.content);
    std::tm local{};
    // The date is read as YYYYMMDD, and tm counts years from 1900 and months from 0: "20180415"
    // gives 118, 3 and 15.
    local.tm_year = std::stoi(std::string(file.dtos).substr(0, 4)) - 1900;
    local.tm_mon = std::stoi(std::string(file.dtos).substr(4, 2)) - 1;
    local.tm_mday = std::stoi(std::string(file.dtos).substr(6, 2));
    local.tm_hour = std::stoi(std::string(file.time).substr(0, 2));
    local.tm_min = std::stoi(std::string(file.time).substr(3, 2));
    local.tm_sec = std::stoi(std::string(file.time).substr(6, 2));
    // A negative value lets mktime work out whether daylight saving time applied on that date; a
    // fixed 0 could put the file an hour off.
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    // Sets access and modification time alike. It has to follow the write above, which would
    // otherwise set the modification time to now.
    const utimbuf times{when, when};
    ASSERT_EQ(::utime((folder / file.name).c_str(), &times), 0);
  }
}

}  // namespace velmo::testing
