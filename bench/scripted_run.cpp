// Scripted runs: the real launcher started by a script, standard input from /dev/null and
// standard output to a file, in a product folder whose tables are up to date, timed from its
// start to its end. Three runs: a small package applied, a package that is not there, and a
// large package (155 MB unless told) applied. What a run takes beyond its work is waiting for
// an operator who is not there. Run by hand, never from CI:
//   eval "$(bash scripts/dbservers start /tmp/dbs-bench)"
//   VELMOATUALIZA_CONF=$PWD/deploy/velmoatualiza.conf build/bench_scripted_run [runs] [MiB]
//   bash scripts/dbservers stop /tmp/dbs-bench
// VELMO_BENCH_LAUNCHER names another launcher binary to measure (an earlier build, say).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "run/deployment.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
namespace bench = velmo::bench;
namespace vt = velmo::testing;

namespace {

// A version package for 180503 as the vendor makes it with Info-ZIP zip: the inner archive
// (the stand-in update executable, which completes, and a data file of `data_bytes`) inside
// the outer one, encrypted under the package password.
bool make_package(const fs::path& work, const std::string& password, std::size_t data_bytes,
                  const fs::path& package) {
  const fs::path inside = work / "inside";
  fs::remove_all(inside);
  fs::create_directories(inside);
  vt::write_file(inside / "VelmoAtu.exe", "#!/bin/sh\nrm -f inicio_atul.vel\n");
  // Bytes that do not compress, so that the package is as large as its data.
  std::string data(data_bytes, '\0');
  std::mt19937_64 bits(180503);
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
    const std::uint64_t word = bits();
    for (int b = 0; b < 8; ++b) data[i + b] = static_cast<char>(word >> (8 * b));
  }
  vt::write_file(inside / "ver180503.vel", data);
  const std::string in = "cd " + vt::shell_quoted(inside.string()) + " && ";
  fs::remove(package);
  return vt::run_command(in + "zip -q -X ve180503.zip VelmoAtu.exe ver180503.vel") == 0 &&
         vt::run_command(in + "zip -q -X -P " + vt::shell_quoted(password) + " " +
                         vt::shell_quoted(package.string()) + " ve180503.zip") == 0;
}

struct Timed {
  double seconds = 0;
  std::string output;
  bool ok = false;
};

// One run as a script starts it: nothing on standard input, its lines to a file.
Timed scripted_run(const fs::path& folder, const std::string& argument, const fs::path& output) {
  const std::string command = "cd " + vt::shell_quoted(folder.string()) + " && " +
                              vt::shell_quoted(bench::launcher().string()) + " " + argument +
                              " </dev/null >" + vt::shell_quoted(output.string()) + " 2>&1";
  const auto start = std::chrono::steady_clock::now();
  const int status = vt::run_command(command);
  Timed timed;
  timed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  timed.output = vt::read_file(output);
  timed.ok = status == 0;
  return timed;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::size_t large_mib = argc > 2 ? static_cast<std::size_t>(std::atol(argv[2])) : 155;
  const std::string settings = bench::env("VELMOATUALIZA_CONF");
  if (settings.empty() || bench::env("VELMO_TEST_DB_USER").empty()) {
    std::fprintf(stderr, "start scripts/dbservers and set VELMOATUALIZA_CONF\n");
    return 1;
  }
  const velmo::DeploymentSettings deploy = velmo::run::load_deployment_settings(settings);
  const std::string password = deploy.package_password_prefix + "180503";

  vt::TempDir work;
  const fs::path small = work.path() / "small.windows", large = work.path() / "large.windows";
  if (!make_package(work.path(), password, 4096, small) ||
      !make_package(work.path(), password, large_mib * 1024 * 1024, large)) {
    std::fprintf(stderr, "zip could not make the packages\n");
    return 1;
  }
  std::printf("launcher %s, large package %.0f MB\n", bench::launcher().c_str(),
              static_cast<double>(fs::file_size(large)) / 1e6);

  struct Case {
    const char* name;
    const fs::path* package;  // none: the package named is not there
    const char* expected;
  };
  const Case cases[] = {
      {"small package", &small, "Atualizacao Concluida com Sucesso"},
      {"missing package", nullptr, "Nao achou o arquivo ve180503.windows"},
      {"large package", &large, "Atualizacao Concluida com Sucesso"},
  };
  for (const vt::Engine engine : vt::engines()) {
    const std::string engine_name = vt::engine_name(engine);
    vt::TestDatabase db(engine);
    const fs::path folder = work.path() / "product", output = work.path() / "output.txt";
    fs::remove_all(folder);
    if (!db.available() || !bench::prepare_product_folder(db, folder)) {
      std::fprintf(stderr, "%s: no server or no base tables\n", engine_name.c_str());
      return 1;
    }
    // A first run brings the tables up to date: the runs measured are warm.
    scripted_run(folder, "", output);
    for (const Case& c : cases) {
      std::vector<double> times;
      for (int i = 0; i < runs; ++i) {
        fs::remove(folder / "ve180503.windows");
        // A link, not a copy: the launcher deletes the package it applied.
        if (c.package) fs::create_hard_link(*c.package, folder / "ve180503.windows");
        const Timed run = scripted_run(folder, "ve180503.windows", output);
        if (!run.ok || run.output.find(c.expected) == std::string::npos) {
          std::fprintf(stderr, "%s %s: the run did not end as expected:\n%s\n", engine_name.c_str(),
                       c.name, run.output.c_str());
          return 1;
        }
        times.push_back(run.seconds);
      }
      std::sort(times.begin(), times.end());
      std::printf("%s %-16s median %.3f s (min %.3f s, max %.3f s, %d runs)\n", engine_name.c_str(),
                  c.name, times[times.size() / 2], times.front(), times.back(), runs);
    }
  }
  return 0;
}
