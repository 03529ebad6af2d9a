// The tests' own servers; see own_servers.h.
#include "e2e/own_servers.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/engine_context.h"

namespace velmo::testing {

// Nothing is thrown when the script fails to start a server: a port it did not print stays out of
// env_, which is what started() looks at.
OwnServers::OwnServers(std::optional<Engine> only, const std::string& mariadb_options)
    : only_(only), script_(std::filesystem::path(VELMO_SOURCE_DIR) / "scripts" / "dbservers") {
  const std::string which = !only ? "" : *only == Engine::PostgreSQL ? " pg" : " my";
  // Without the second servers that have no TLS: nothing here uses them, and they would
  // double what each start costs.
  const std::string printed_env = command_output(
      "VELMO_DB_PLAIN=0 VELMO_DB_MY_OPTIONS=" + shell_quoted(mariadb_options) + " bash " +
      shell_quoted(script_.string()) + " start " + shell_quoted(dir_.path().string()) + which);
  // A last line without a newline ends at the text's size, so the next start lies past it and the
  // loop ends.
  for (std::size_t at = 0, end; at < printed_env.size(); at = end + 1) {
    end = printed_env.find('\n', at);
    if (end == std::string::npos) end = printed_env.size();
    std::string line = printed_env.substr(at, end - at);
    if (line.rfind("export ", 0) != 0) continue;
    line = line.substr(7);
    const std::size_t equals = line.find('=');
    // Split at the first '=', so a value may hold more of them: "export PGPORT=5433" is stored as
    // PGPORT with 5433.
    if (equals != std::string::npos) env_[line.substr(0, equals)] = line.substr(equals + 1);
  }
}

OwnServers::~OwnServers() {
  // A process held by SIGSTOP cannot act on a request to end until SIGCONT, so thawing comes
  // before the stop. The folder is still there for the script, as dir_ is destroyed after this
  // body.
  for (const Engine engine : engines()) thaw(engine);
  run_command("bash " + shell_quoted(script_.string()) + " stop " +
              shell_quoted(dir_.path().string()) + " >/dev/null 2>&1");
}

bool OwnServers::started() const {
  // An engine left out by only_ counts as satisfied; with only_ empty neither comparison holds, so
  // both ports are needed.
  return (only_ == Engine::MariaDB || env_.count("PGPORT")) &&
         (only_ == Engine::PostgreSQL || env_.count("MYSQL_TCP_PORT"));
}

void OwnServers::signal_all(Engine engine, int signal) {
  // Lets the destructor thaw every engine without asking which were started.
  if (!started() || (only_ && *only_ != engine)) return;
  for (const int pid : engine_context(engine).server_processes(dir_.path())) kill(pid, signal);
}

// Call only once started() holds: env_.at() throws for a variable that was not printed. A failed
// copy throws too, rather than returning false.
bool OwnServers::show_certificate(const std::string& name) const {
  const std::filesystem::path tls = dir_.path() / "tls";
  std::filesystem::copy_file(tls / name, tls / "server.crt",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string login = " -u " + env_.at("VELMO_TEST_DB_USER") + " -p" +
                            shell_quoted(env_.at("VELMO_TEST_DB_PASSWORD"));
  // Each server reads its certificate files again; PostgreSQL does it a moment after it is
  // asked, so the certificate it shows is looked at until it is the new one.
  struct Server {
    Engine engine;
    const char* port;
    // The reload command ends with its port option, so that the port can be appended.
    std::string reload, starttls;
  };
  const std::vector<Server> servers = {
      {Engine::PostgreSQL, "PGPORT",
       "PGPASSWORD=" + shell_quoted(env_.at("VELMO_TEST_DB_PASSWORD")) +
           " psql -qAt -h 127.0.0.1 -U " + env_.at("VELMO_TEST_DB_USER") +
           " -d postgres -c 'SELECT pg_reload_conf()' -p ",
       "postgres"},
      {Engine::MariaDB, "MYSQL_TCP_PORT",
       "mariadb --no-defaults -h 127.0.0.1" + login + " -e 'FLUSH SSL' -P ", "mysql"},
  };
  const std::string wanted =
      command_output("openssl x509 -noout -fingerprint -in " + shell_quoted((tls / name).string()));
  for (const Server& server : servers) {
    if (only_ && *only_ != server.engine) continue;
    const std::string port = env_.at(server.port);
    if (run_command(server.reload + port + " >/dev/null") != 0) return false;
    const std::string shown = "openssl s_client -starttls " + server.starttls +
                              " -connect 127.0.0.1:" + port +
                              " </dev/null 2>/dev/null | openssl x509 -noout -fingerprint";
    bool now = false;
    // Up to 100 looks with 100 ms between them: some ten seconds for each server, besides the time
    // openssl takes.
    for (int i = 0; i < 100 && !now; ++i) {
      now = command_output(shown) == wanted;
      if (!now) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!now) return false;
  }
  return true;
}

Environment::Environment(const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    const char* old = std::getenv(name.c_str());
    // An unset variable is kept as nullopt, apart from one set to an empty string, so that the
    // destructor unsets the first and restores the second.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    setenv(name.c_str(), value.c_str(), 1);
  }
}

// Scopes that set the same variable must end in reverse order, as each puts back what it found.
Environment::~Environment() {
  for (const auto& [name, value] : saved_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

}  // namespace velmo::testing
