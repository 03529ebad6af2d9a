// The run's record; see run_record.h.
#include "startup/run_record.h"

#include <cstdio>
#include <ctime>
#include <random>

#include "data/local_run_records.h"
#include "data/run_history.h"
#include "data/sqldriver/driver.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/process.h"
#include "startup/package.h"
#include "startup/run_outcome.h"
#include "startup/version.h"

namespace velmo::startup {
namespace {

// The message is kept whole up to this many bytes; the view shortens it further.
constexpr std::size_t kMessageKept = 512;

// 128 bits from the system's random source: two stations never make the same id.
std::string new_run_id() {
  std::random_device random;
  std::string id;
  char part[9];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    id += part;
  }
  return id;
}

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm when{};
#ifdef _WIN32
  gmtime_s(&when, &now);
#else
  gmtime_r(&now, &when);
#endif
  char text[80];  // room for any int, though a real time needs 19
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", when.tm_year + 1900,
                when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  return text;
}

std::string product_folder() { return platform::console_from_path(platform::current_folder()); }

RunRecord new_record(const std::string& machine) {
  RunRecord record;
  record.id = new_run_id();
  record.machine = (machine.empty() ? platform::machine_name() : machine).substr(0, 255);
  record.user = platform::user_name().substr(0, 255);
  record.folder = product_folder();
  record.started_utc = utc_now();
  record.began = std::chrono::steady_clock::now();
  return record;
}

data::RunRow row_of(const RunRecord& record) {
  data::RunRow row;
  row.id = record.id;
  row.machine = record.machine;
  row.user = record.user;
  row.folder = record.folder;
  row.launcher_version = program_version();
  row.started = record.started_utc;
  row.seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::steady_clock::now() - record.began)
                                      .count());
  return row;
}

data::RunRow row_of(const Run& run) {
  data::RunRow row = row_of(run.record);
  row.role = run.settings.V_ESTACAO_OU_SERVIDOR.value_or(std::string()).substr(0, 1);
  const std::string& package = run.settings.W_ARQ__PARAM;
  row.package = package.substr(0, 255);
  if (fits_package_name_rule(package)) row.version = package_names(package).version;
  return row;
}

}  // namespace

void open_run_record(Run& run, const std::string& machine) { run.record = new_record(machine); }

void record_run_started(Run& run) {
  if (run.record.id.empty()) return;
  data::record_run_start(run, row_of(run));
}

void record_run_ended(Run& run, int status, bool signalled) noexcept {
  try {
    if (run.record.id.empty() || run.record.ended) return;
    data::RunRow row = row_of(run);
    const bool connected = run.settings.NCNN > 0;
    row.outcome = std::string(outcome_of(run.con.last_message, signalled, connected));
    row.exit_status = std::to_string(status);
    row.message = run.con.last_message.substr(0, kMessageKept);
    row.ended = utc_now();
    // After these the server is not asked again: the record waits in tmp/.
    const bool usable = row.outcome != "server_silent" && row.outcome != "connection_lost" &&
                        row.outcome != "database_read_only";
    data::record_run_end(run, row, usable);
  } catch (...) {
    // The history never stops a run, nor changes how it ends.
  }
}

}  // namespace velmo::startup
