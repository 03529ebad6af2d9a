// What the run's record in the installation's history holds about this run, gathered as the
// run goes; data/run_history.h writes it.
#pragma once

#include <chrono>
#include <string>

namespace velmo {

struct RunRecord {
  std::string id;  // 32 hex digits made on this station, unique across machines
  std::string machine, user;
  std::string folder;  // the product folder, console text
  // When the run began by the station's clock, UTC "YYYY-MM-DD HH:MM:SS": what a record kept
  // in tmp/ carries, there being no server to ask.
  std::string started_utc;
  std::chrono::steady_clock::time_point began{};
  // Its row is in the database, waiting for its end.
  bool started_in_database = false;
  // The database refused its start row while the connection stood: nothing more is tried.
  bool refused = false;
  // Its end is recorded (in the database or in tmp/): nothing more is written.
  bool ended = false;
};

}  // namespace velmo
