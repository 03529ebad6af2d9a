// A start-up over a far link: the real launcher, from its process start to "Espere,
// iniciando...", through a proxy that holds every chunk half a round trip in each direction.
// For each engine and each round trip (0 and 20 ms by default), a first start on a new
// database (base tables only) and a warm start on an up-to-date one; the median time of the
// runs and the round trips the launcher made. Run by hand against the throw-away servers:
//   eval "$(bash scripts/dbservers start /tmp/dbs-bench)"
//   VELMOATUALIZA_CONF=$PWD/deploy/velmoatualiza.conf build/bench_latency [runs] [ms ...]
//   bash scripts/dbservers stop /tmp/dbs-bench
// VELMO_BENCH_LAUNCHER names another launcher binary to measure (an earlier build, say).
// The product folder holds the seven program files, as on the server, so a first start
// records them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "support/delay_proxy.h"
#include "support/test_support.h"
#include "support/timed_launch.h"

namespace fs = std::filesystem;
using namespace velmo::testing;
using velmo::bench::env;
using velmo::bench::launcher;

namespace {

constexpr const char* kPackageStep = "Espere, iniciando...";

struct Measure {
  double millis = 0;
  std::uint64_t trips = 0;
  bool ok = false;
};

Measure start_once(const TestDatabase& db, const fs::path& folder, int round_trip_ms) {
  const bool postgres = db.engine() == Engine::PostgreSQL;
  const std::string port_variable = postgres ? "PGPORT" : "MYSQL_TCP_PORT";
  DelayProxy proxy(db.host(), std::stoi(env(port_variable.c_str())),
                   std::chrono::microseconds(round_trip_ms * 500));
  const TimedLaunch run = launch_until_line(
      launcher(), {}, folder, {{port_variable, std::to_string(proxy.port())}}, kPackageStep);
  Measure m;
  m.ok = run.reached;
  m.millis = static_cast<double>(run.taken.count()) / 1000.0;
  m.trips = proxy.round_trips();
  if (!m.ok) std::cerr << "no \"" << kPackageStep << "\"; the launcher printed:\n" << run.output;
  return m;
}

struct Row {
  std::string engine, kind;
  int round_trip_ms;
  double median;
  std::uint64_t trips_low, trips_high;
};

Row summary(const std::string& engine, const std::string& kind, int ms, std::vector<Measure> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Measure& a, const Measure& b) { return a.millis < b.millis; });
  Row row{engine, kind, ms, runs[runs.size() / 2].millis, runs.front().trips, runs.front().trips};
  for (const auto& m : runs) {
    row.trips_low = std::min(row.trips_low, m.trips);
    row.trips_high = std::max(row.trips_high, m.trips);
  }
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<int> delays;
  for (int i = 2; i < argc; ++i) delays.push_back(std::atoi(argv[i]));
  if (delays.empty()) delays = {0, 20};
  if (env("VELMOATUALIZA_CONF").empty() || env("VELMO_TEST_DB_USER").empty()) {
    std::cerr << "bench_latency: start scripts/dbservers and set VELMOATUALIZA_CONF\n";
    return 1;
  }

  std::vector<Row> rows;
  bool ok = true;
  for (const Engine engine : engines()) {
    const std::string name = engine_name(engine);
    for (const int ms : delays) {
      std::vector<Measure> first, warm;
      std::unique_ptr<TestDatabase> last;
      std::unique_ptr<TempDir> last_folder;
      for (int i = 0; i < runs; ++i) {
        auto db = std::make_unique<TestDatabase>(engine);
        auto dir = std::make_unique<TempDir>();
        if (!db->available() || !velmo::bench::prepare_product_folder(*db, dir->path() / "velmo")) {
          std::cerr << name << ": no server or no base tables\n";
          return 1;
        }
        first.push_back(start_once(*db, dir->path() / "velmo", ms));
        last = std::move(db);
        last_folder = std::move(dir);
      }
      for (int i = 0; i < runs; ++i)
        warm.push_back(start_once(*last, last_folder->path() / "velmo", ms));
      for (const auto* set : {&first, &warm})
        for (const auto& m : *set) ok = ok && m.ok;
      rows.push_back(summary(name, "first", ms, first));
      rows.push_back(summary(name, "warm", ms, warm));
      const Row& f = rows[rows.size() - 2];
      const Row& w = rows.back();
      std::printf("%-10s %3d ms  first %7.1f ms %3llu trips   warm %7.1f ms %3llu trips\n",
                  name.c_str(), ms, f.median, static_cast<unsigned long long>(f.trips_high),
                  w.median, static_cast<unsigned long long>(w.trips_high));
      std::fflush(stdout);
    }
  }

  std::printf("\n| engine | start | round trip | round trips | time (median of %d) |\n", runs);
  std::printf("|---|---|---|---|---|\n");
  for (const auto& r : rows) {
    std::string trips = std::to_string(r.trips_low);
    if (r.trips_high != r.trips_low) trips += "-" + std::to_string(r.trips_high);
    std::printf("| %s | %s | %d ms | %s | %.2f s |\n", r.engine.c_str(), r.kind.c_str(),
                r.round_trip_ms, trips.c_str(), r.median / 1000.0);
  }
  return ok ? 0 : 1;
}
