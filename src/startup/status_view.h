// velmoatualiza --status: the installation's update history, read from its database with the
// station's velmo.ini, shown without a screen and without a package.
//
//   --status           the newest package applied and when; each machine's last run; the
//                      machines whose last run failed and those that never applied the newest
//   --status --csv     every run, for a spreadsheet
//   --status MACHINE   that machine's runs
//
// The exit status tells a monitoring script how the installation stands.
#pragma once

#include <string>
#include <vector>

#include "data/run_history.h"

namespace velmo::startup {

inline constexpr int kStatusAllGood = 0;
inline constexpr int kStatusSomeFailed = 2;  // some machine's last run did not apply its package
inline constexpr int kStatusUnreadable = 3;  // settings, velmo.ini, connection or history failed

// Recognised only as the first argument, spelt exactly "--status".
bool asks_for_status(int argc, char** argv);
int show_status(int argc, char** argv);

// What the view prints (console text, lines ending in "\n") and the exit status it ends with.
struct StatusReport {
  std::string text;
  int status = kStatusAllGood;
};
// `machine` empty: the whole installation. Times are shown in the local time zone.
StatusReport status_report(const std::vector<data::RunRow>& rows, const std::string& machine = {});
StatusReport status_csv(const std::vector<data::RunRow>& rows);

}  // namespace velmo::startup
