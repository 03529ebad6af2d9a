// The version package unpacked by the whole launcher run against the same two steps done by
// Info-ZIP unzip, libarchive's bsdtar and 7-Zip (the package, then the inner archive), in CPU
// time (user + system, less disturbed by other work on the machine than the elapsed time) and
// peak memory; then the Windows build's two extractions under Wine, an indicative figure.
// The peers are installed here, with apt-get, when missing: the program never needs them.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/extract_support.h"
#include "support/test_support.h"

namespace velmo::bench {

struct Peer {
  std::string name;
  std::vector<std::string> package_step;  // unpacks the package into the folder
  std::vector<std::string> inner_step;    // then the inner archive beside it
};

// The Debian packages of the peers and the program each one gives.
inline void install_peers() {
  const bool have_7z = std::system("command -v 7zz >/dev/null || command -v 7z >/dev/null") == 0;
  if (std::system("command -v unzip >/dev/null && command -v bsdtar >/dev/null") == 0 && have_7z)
    return;
  const std::string sudo = geteuid() == 0 ? "" : "sudo ";
  std::printf("installing the peers (unzip, libarchive-tools, 7zip) ...\n");
  std::fflush(stdout);
  const std::string apt = sudo + "env DEBIAN_FRONTEND=noninteractive apt-get install -y -q ";
  if (std::system((apt + "unzip libarchive-tools 7zip >/dev/null").c_str()) != 0 &&
      std::system((apt + "unzip libarchive-tools p7zip-full >/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "the peers could not be installed\n");
    std::exit(1);
  }
}

inline std::vector<Peer> peers(const fs::path& package, const std::string& password,
                               const fs::path& out) {
  const std::string inner = (out / "ve180503.zip").string();
  const std::string seven = std::system("command -v 7zz >/dev/null") == 0 ? "7zz" : "7z";
  return {
      {"unzip",
       {"unzip", "-P", password, "-o", "-q", package.string(), "-d", out.string()},
       {"unzip", "-o", "-q", inner, "-d", out.string()}},
      {"bsdtar",
       {"bsdtar", "--passphrase", password, "-x", "-f", package.string(), "-C", out.string()},
       {"bsdtar", "-x", "-f", inner, "-C", out.string()}},
      {seven,
       {seven, "x", "-p" + password, "-y", "-bso0", "-bsp0", "-o" + out.string(), package.string()},
       {seven, "x", "-y", "-bso0", "-bsp0", "-o" + out.string(), inner}},
  };
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// CPU seconds of each round and the highest peak memory, of one contender.
struct Tally {
  std::vector<double> cpu;
  long peak_rss_kib = 0;
  void add(double seconds, long rss) {
    cpu.push_back(seconds);
    peak_rss_kib = std::max(peak_rss_kib, rss);
  }
};

inline std::string wine_path(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// The rounds of one contender after its warm-up; `run` returns the CPU seconds and peak memory
// of one round, or a negative time when it failed.
template <typename Run>
bool measure(Tally& tally, int reps, const std::string& label, Run run) {
  for (int round = 0; round <= reps; ++round) {
    const auto [seconds, rss] = run();
    if (seconds < 0) {
      std::fprintf(stderr, "%s failed\n", label.c_str());
      return false;
    }
    std::printf("  %-26s round %d: cpu %.3f s, peak %.1f MiB%s\n", label.c_str(), round, seconds,
                as_mib(rss), round == 0 ? " (warm-up)" : "");
    std::fflush(stdout);
    if (round > 0) tally.add(seconds, rss);
  }
  return true;
}

inline void report(const std::string& label, const Tally& tally, double fastest_peer) {
  const double cpu = median(tally.cpu);
  std::printf("%-28s median cpu %.3f s  peak %.1f MiB", label.c_str(), cpu,
              as_mib(tally.peak_rss_kib));
  if (fastest_peer > 0) std::printf("  %.2fx the fastest peer", cpu / fastest_peer);
  std::printf("\n");
}

// Returns 0 when every contender unpacked the package; prints each one's figures and ratios.
inline int compare_with_peers(const fs::path& self, const fs::path& work,
                              const std::string& password, int reps) {
  install_peers();
  const fs::path package = make_version_package(work, password);
  const fs::path out = work / "out-peer";
  std::printf("version package %.1f MiB; median of %d rounds after a warm-up\n",
              static_cast<double>(fs::file_size(package)) / kMiB, reps);
  std::uintmax_t expected = 0;
  std::map<std::string, Tally> tallies;
  double fastest_peer = 0;
  for (const Peer& peer : peers(package, password, out)) {
    Tally& tally = tallies[peer.name];
    const bool ok = measure(tally, reps, peer.name, [&]() {
      fresh(out);
      const Outcome first = run_child(peer.package_step);
      const Outcome second = run_child(peer.inner_step);
      const std::uintmax_t data =
          fs::exists(out / "ver180503.vel") ? fs::file_size(out / "ver180503.vel") : 0;
      if (first.status != 0 || second.status != 0 || data == 0) return std::pair{-1.0, 0L};
      expected = data;
      return std::pair{first.cpu_seconds + second.cpu_seconds,
                       std::max(first.peak_rss_kib, second.peak_rss_kib)};
    });
    if (!ok) return 1;
    const double cpu = median(tally.cpu);
    if (fastest_peer == 0 || cpu < fastest_peer) fastest_peer = cpu;
  }
  fs::remove_all(out);

  // The launcher's two extractions alone, in a child of this program.
  Tally alone;
  if (!measure(alone, reps, "launcher's extractions", [&]() {
        fresh(out);
        const Outcome run =
            run_child({self.string(), "--child-apply", package.string(), password, out.string()});
        const bool same = run.status == 0 && fs::file_size(out / "ver180503.vel") == expected;
        return std::pair{same ? run.cpu_seconds : -1.0, run.peak_rss_kib};
      }))
    return 1;

  // The whole run as an operator starts it, on each engine, when the test servers run.
  std::map<std::string, Tally> whole;
  const std::string settings = env("VELMOATUALIZA_CONF");
  if (!settings.empty() && !env("VELMO_TEST_DB_USER").empty()) {
    const fs::path folder = work / "product", transcript = work / "run-output.txt",
                   enter = work / "enter";
    testing::write_file(enter, "\n");
    std::vector<std::pair<std::string, fs::path>> launchers = {{"launcher", launcher()}};
    // Today's launcher beside it, when named.
    if (!env("VELMO_BENCH_BEFORE").empty())
      launchers.push_back({"before", env("VELMO_BENCH_BEFORE")});
    for (const testing::Engine engine : testing::engines()) {
      testing::TestDatabase db(engine);
      fs::remove_all(folder);
      if (!db.available() || !prepare_product_folder(db, folder)) {
        std::fprintf(stderr, "%s: no server or no base tables\n",
                     testing::engine_name(engine).c_str());
        return 1;
      }
      run_child({launcher().string()}, folder, {}, enter, transcript);
      for (const auto& [who, program] : launchers) {
        const std::string label = who + " whole run (" + testing::engine_name(engine) + ")";
        if (!measure(whole[label], reps, label, [&]() {
              fs::remove(folder / package.filename());
              fs::create_hard_link(package, folder / package.filename());
              const Outcome run = run_child({program.string(), package.filename().string()}, folder,
                                            {}, enter, transcript);
              const bool done =
                  run.status == 0 &&
                  testing::read_file(transcript).find("Concluida com Sucesso") != std::string::npos;
              return std::pair{done ? run.cpu_seconds : -1.0, run.peak_rss_kib};
            }))
          return 1;
      }
    }
    fs::remove_all(folder);
  } else {
    std::printf("whole runs: not measured (start scripts/dbservers, set VELMOATUALIZA_CONF)\n");
  }

  // The Windows build's two extractions under Wine (VELMO_BENCH_WINDOWS_APPLY names its
  // velmo-apply-package.exe; VELMO_BENCH_WINDOWS_BEFORE today's, to compare).
  std::map<std::string, Tally> windows;
  const fs::path prefix = work / "wine-prefix";
  for (const auto& [label, variable] :
       {std::pair{std::string("Windows build under Wine"), "VELMO_BENCH_WINDOWS_APPLY"},
        std::pair{std::string("Windows build before"), "VELMO_BENCH_WINDOWS_BEFORE"}}) {
    const std::string exe = env(variable);
    if (exe.empty()) continue;
    if (!measure(windows[label], reps, label, [&]() {
          fresh(out);
          const Outcome run = run_child({"wine", exe, wine_path(package), password, wine_path(out)},
                                        {}, {"WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all"});
          const bool same = run.status == 0 && fs::exists(out / "ver180503.vel") &&
                            fs::file_size(out / "ver180503.vel") == expected;
          return std::pair{same ? run.cpu_seconds : -1.0, run.peak_rss_kib};
        }))
      return 1;
  }
  fs::remove_all(out);

  std::printf("\n");
  for (const auto& [name, tally] : tallies) report(name + " (both steps)", tally, fastest_peer);
  report("launcher's extractions", alone, fastest_peer);
  for (const auto& [label, tally] : whole) {
    report(label, tally, fastest_peer);
    if (label.rfind("launcher", 0) == 0) {
      // The whole run's peak is mostly the program's libraries, as before this extraction; the
      // extraction's own is the figure above.
      const double ratio = median(tally.cpu) / fastest_peer;
      std::printf("  goal cpu <= 0.75x the fastest peer: %s; peak %s 16 MiB\n",
                  ratio <= 0.75 ? "met" : "NOT met", tally.peak_rss_kib <= 16 * 1024 ? "<=" : ">");
    }
  }
  for (const auto& [label, tally] : windows) report(label, tally, fastest_peer);
  return 0;
}

}  // namespace velmo::bench
