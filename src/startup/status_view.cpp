// The update history as the operator reads it; see status_view.h.
#include "startup/status_view.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <optional>
#include <string_view>

#include "config/velmo_ini.h"
#include "console/console.h"
#include "data/server_connect.h"
#include "data/sqldriver/driver.h"
#include "platform/codepage.h"
#include "platform/local_time.h"
#include "platform/names.h"
#include "platform/text.h"
#include "run/deployment.h"
#include "run/scrambling.h"
#include "startup/run_outcome.h"

namespace velmo::startup {
namespace {

using data::RunRow;

// The limit counts bytes and includes the "..." that shortened() adds, so a longer message shows
// its first 37.
constexpr std::size_t kMessageShown = 40;

// Days since 1970-01-01 of a civil date (proleptic Gregorian), for UTC times without timegm.
long long days_from_civil(int y, int m, int d) {
  // January and February are counted with the year before, so a year starts in March and the leap
  // day falls at its end.
  y -= m <= 2;
  // Integer division rounds towards zero, so the -399 makes a negative year round down to its own
  // 400-year block.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Day within the March-based year, 0 for 1 March. The fraction yields the days before the month:
  // April is month 1, (153 + 2) / 5 = 31.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year block has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01.
  // For 1970-01-01 itself: era 4, doe 135080, 584388 + 135080 - 719468 = 0.
  return static_cast<long long>(era) * 146097 + doe - 719468;
}

// A stored UTC time in the local time zone; none when it does not read as one.
std::optional<std::tm> local_of(const std::string& utc) {
  int y, mo, d, h, mi, s;
  // The length test turns away an empty time, such as the end of an unfinished run, and text after
  // the seconds, which sscanf alone would let through.
  if (utc.size() != 19 ||
      std::sscanf(utc.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6)
    return std::nullopt;
  const long long seconds = days_from_civil(y, mo, d) * 86400LL + h * 3600LL + mi * 60LL + s;
  return platform::local_time(static_cast<std::time_t>(seconds));
}

// "dd/mm/yyyy hh:mm", as the product shows dates; "-" for none.
std::string shown_time(const std::string& utc) {
  const auto t = local_of(utc);
  if (!t) return "-";
  char text[80];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d", t->tm_mday, t->tm_mon + 1,
                t->tm_year + 1900, t->tm_hour, t->tm_min);
  return text;
}

// Local time with the year first and with seconds. A missing time gives an empty field, not the
// "-" of the screen view.
std::string csv_time(const std::string& utc) {
  const auto t = local_of(utc);
  if (!t) return "";
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t->tm_year + 1900,
                t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
  return text;
}

// A row without an end counts as interrupted whatever its outcome column holds.
std::string outcome(const RunRow& row) {
  return row.ended.empty() ? std::string(kInterrupted) : row.outcome;
}

// Anything but "applied" is a failure here, an interrupted run included.
bool failed(const RunRow& row) { return outcome(row) != kApplied; }

// The width is in bytes and must be at least 3, or the unsigned subtraction wraps round. At width
// 16, a text of 20 becomes 13 bytes and "...".
std::string shortened(const std::string& text, std::size_t width) {
  if (text.size() <= width) return text;
  return text.substr(0, width - 3) + "...";
}

std::string cell(const std::string& text, std::size_t width) {
  return platform::pad_to(shortened(text, width), width);
}

// The version as the name rule reads it, for comparing packages: "180503" before "180610".
long version_number(const std::string& version) {
  // Text without leading digits reads as 0, so a row whose version is empty ranks below any
  // positive version.
  return std::strtol(version.c_str(), nullptr, 10);
}

// Machine names are compared without regard to case; reports still print the name as its row
// spells it.
std::string same_machine(const std::string& name) { return platform::to_upper(name); }

// The message comes last and is not padded; trailing blanks are removed, so a row without a
// message ends at its outcome.
std::string run_line(const RunRow& row, bool with_machine) {
  std::string line;
  if (with_machine) line += cell(row.machine, 15) + " ";
  line += cell(shown_time(row.started), 16) + "  " + cell(row.package, 16) + "  " +
          cell(outcome_label(outcome(row)), 20) + "  " + shortened(row.message, kMessageShown);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\n";
}

std::string names(const std::vector<std::string>& machines) {
  if (machines.empty()) return "nenhuma";
  std::string out;
  for (const auto& m : machines) out += (out.empty() ? "" : ", ") + m;
  return out;
}

// Quotes a field only when it holds the separator, a quote or a line break, and doubles inner
// quotes: a"b;c becomes "a""b;c".
std::string csv_field(const std::string& text) {
  if (text.find_first_of(";\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

// Rows must come oldest first: both forms of the report take the last matching row as a machine's
// latest run.
StatusReport status_report(const std::vector<RunRow>& rows, const std::string& machine) {
  StatusReport report;
  if (!machine.empty()) {
    report.text = "Execucoes de " + machine + "\n";
    report.text += cell("Inicio", 16) + "  " + cell("Pacote", 16) + "  " + cell("Resultado", 20) +
                   "  Mensagem\n";
    const RunRow* last = nullptr;
    for (const auto& row : rows) {
      if (same_machine(row.machine) != same_machine(machine)) continue;
      report.text += run_line(row, false);
      last = &row;
    }
    // The heading already composed is replaced when no row matched. An unknown machine gives the
    // unreadable status, while an empty history below keeps the all-good one.
    if (!last) {
      report.text = "Nenhuma execucao registrada de " + machine + "\n";
      report.status = kStatusUnreadable;
    } else if (failed(*last)) {
      report.status = kStatusSomeFailed;
    }
    return report;
  }

  if (rows.empty()) {
    report.text = "Nenhuma execucao registrada\n";
    return report;
  }
  // Each machine's last run, by name, and the newest version applied anywhere.
  std::map<std::string, const RunRow*> last;
  // Keeps machines in the order of their first row, since the map would sort them.
  std::vector<std::string> order;
  const RunRow* newest = nullptr;
  for (const auto& row : rows) {
    const std::string key = same_machine(row.machine);
    if (!last.count(key)) order.push_back(key);
    last[key] = &row;
    // The strict comparison keeps the earliest row among equal versions, so the report names the
    // first machine that applied the newest package.
    if (outcome(row) == kApplied &&
        (!newest || version_number(row.version) > version_number(newest->version)))
      newest = &row;
  }
  if (newest) {
    report.text += "Pacote mais novo aplicado: " + newest->package + " em " +
                   shown_time(newest->ended) + " (" + newest->machine + ")\n";
  } else {
    report.text += "Nenhum pacote aplicado\n";
  }
  report.text += cell("Maquina", 15) + " " + cell("Ultima execucao", 16) + "  " +
                 cell("Pacote", 16) + "  " + cell("Resultado", 20) + "  Mensagem\n";
  std::vector<std::string> failing, behind;
  for (const auto& key : order) {
    const RunRow& row = *last[key];
    report.text += run_line(row, true);
    if (failed(row)) failing.push_back(row.machine);
    // All of the machine's runs count, not just its last. One that applied 180610 and then failed
    // a later run is listed as failing but not as behind. When nothing was ever applied, every
    // machine is behind.
    bool has_newest = false;
    if (newest) {
      for (const auto& r : rows)
        if (same_machine(r.machine) == key && outcome(r) == kApplied &&
            version_number(r.version) == version_number(newest->version))
          has_newest = true;
    }
    if (!has_newest) behind.push_back(row.machine);
  }
  report.text += "Maquinas com a ultima execucao falha: " + names(failing) + "\n";
  report.text += "Maquinas sem o pacote mais novo: " + names(behind) + "\n";
  // Being behind is reported in the text only; the exit status depends on last runs alone.
  if (!failing.empty()) report.status = kStatusSomeFailed;
  return report;
}

StatusReport status_csv(const std::vector<RunRow>& rows) {
  StatusReport report;
  // These headings must stay in the same order as the fields array below. The outcome is written
  // as its stored word, not as the Portuguese label.
  report.text =
      "id;maquina;usuario;pasta;papel;pacote;versao;versao_do_velmoatualiza;inicio;fim;"
      "resultado;status;mensagem\n";
  std::map<std::string, const RunRow*> last;
  for (const auto& row : rows) {
    last[same_machine(row.machine)] = &row;
    const std::string fields[] = {row.id,
                                  row.machine,
                                  row.user,
                                  row.folder,
                                  row.role,
                                  row.package,
                                  row.version,
                                  row.launcher_version,
                                  csv_time(row.started),
                                  csv_time(row.ended),
                                  outcome(row),
                                  row.exit_status,
                                  row.message};
    std::string line;
    // The address test finds the first field. Testing only for an empty line would lose separators
    // when the leading fields are empty.
    for (const auto& f : fields) line += (line.empty() && &f == fields ? "" : ";") + csv_field(f);
    report.text += line + "\n";
  }
  // Earlier failures appear in the rows but do not affect the status once the machine's last run
  // applied its package.
  for (const auto& [machine, row] : last)
    if (failed(*row)) report.status = kStatusSomeFailed;
  return report;
}

bool asks_for_status(int argc, char** argv) {
  return argc >= 2 && std::string_view(argv[1]) == "--status";
}

namespace {

// The history through the station's own velmo.ini and deployment settings; a line in
// Portuguese on standard error when it cannot be read.
std::optional<std::vector<RunRow>> read_history(std::string& problem) {
  DeploymentSettings deploy;
  try {
    deploy = run::load_deployment_settings(run::find_deployment_settings());
  } catch (const run::DeploymentError& error) {
    problem = error.what();
    return std::nullopt;
  }
  // A Run needs a console, so it gets one with a null backend and scripted keys.
  console::NullBackend backend;
  console::SystemClock clock;
  console::ScriptedKeys keys{clock};
  console::Console con(backend, keys, clock, false);
  sqldriver::Driver db("sql1.log");
  // Set before add_connection below opens the connection.
  db.set_tls(deploy.database_tls);
  Run run{con, deploy, db};
  run::SENHAS_PARA_CRIPTOGRAFAR_N_VERSAO(run);
  std::string type, user, password, database, host;
  if (!config::LER_ARQUIVO_INI(run, type, user, password, database, host)) {
    problem = "Nao achou o arquivo \"velmo.ini\" nesta pasta";
    return std::nullopt;
  }
  if (data::add_connection(run, type, host, database, user, password) < 0) {
    problem = "Nao conectou com o Banco de Dados, olhe o sql1.log";
    return std::nullopt;
  }
  try {
    return data::read_run_history(db);
  } catch (const sqldriver::Error& error) {
    // A missing history is an empty result, not a problem: the caller then reports no runs and a
    // good status.
    if (error.category() == sqldriver::Error::Category::NotFound)
      return std::vector<RunRow>{};  // no run has written one yet
    db.log_failure("status", error.what());
    problem = "Nao conseguiu ler o historico, olhe o sql1.log";
    return std::nullopt;
  }
}

// If the conversion fails, the text is printed unconverted so that the operator still gets the
// report.
std::string terminal_text(const std::string& text) {
  try {
    platform::Converter to_terminal("UTF-8", "CP850");
    return to_terminal.convert(text);
  } catch (const std::exception&) {
    return text;
  }
}

}  // namespace

// Any option other than "--csv" is taken as a machine name, and an empty one selects the whole
// installation.
int show_status(int argc, char** argv) {
  const auto arguments = platform::console_arguments(argc, argv);
  const std::string option = arguments.size() >= 2 ? arguments[1] : "";
  std::string problem;
  const auto rows = read_history(problem);
  if (!rows) {
    // The problem goes to standard error, so a redirected report never contains it.
    std::cerr << terminal_text(problem) << '\n';
    return kStatusUnreadable;
  }
  const StatusReport report = option == "--csv" ? status_csv(*rows) : status_report(*rows, option);
  std::cout << terminal_text(report.text) << std::flush;
  return report.status;
}

}  // namespace velmo::startup
