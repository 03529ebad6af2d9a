// What the benchmarks that run the real launcher share: where the built programs are, and a
// product folder on a test database as a station finds it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace velmo::bench {

namespace fs = std::filesystem;

inline std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

inline fs::path binary(const char* name) { return fs::path(VELMO_BINARY_DIR) / name; }

// The launcher as built, or the one VELMO_BENCH_LAUNCHER names (an earlier build, say).
inline fs::path launcher() {
  const std::string chosen = env("VELMO_BENCH_LAUNCHER");
  return chosen.empty() ? binary("velmoatualiza") : fs::path(chosen);
}

// A product folder on `db`: velmo.ini for a server station, the program files, and the base
// tables the product's other programs would have made.
inline bool prepare_product_folder(const testing::TestDatabase& db, const fs::path& folder) {
  using testing::shell_quoted;
  fs::create_directories(folder);
  for (const char* name : {"vcolinux", "velmo005", "velmo005.exe", "VelmoWin.EXE", "rorazevi.exe",
                           "velmo001.exe", "velmo003.exe"})
    testing::write_file(folder / name, std::string(name) + " program\n");
  const std::string conf = "VELMOATUALIZA_CONF=" + shell_quoted(env("VELMOATUALIZA_CONF"));
  const std::string in_folder = "cd " + shell_quoted(folder.string()) + " && ";
  if (testing::run_command(in_folder + "printf '%s\\n' " + shell_quoted(db.password()) + " | " +
                           conf + " " + shell_quoted(binary("velmo-writeini").string()) + " " +
                           db.type_letter() + " " + db.host() + " " + db.name() + " " + db.user() +
                           " >/dev/null") != 0)
    return false;
  return testing::run_command(in_folder + shell_quoted(binary("velmo-basedb").string()) + " " +
                              db.type_letter() + " " + shell_quoted(db.connection_string()) +
                              " >/dev/null") == 0;
}

}  // namespace velmo::bench
