// Extraction benchmark. First the version package (bench/extract_support.h) applied by the whole
// launcher run against unzip, bsdtar and 7-Zip doing the same two steps (bench/extract_peers.h),
// and the Windows build's extractions under Wine; then the launcher's extract() against Info-ZIP
// unzip on the same encrypted package of at least 200 MB, each run in its own child process so
// that its peak memory can be read from wait4; then the version package signed by the stock
// minisign tool against it unsigned: its two extractions with the signature verified first,
// and, with the test servers running, whole runs of the real launcher applying it. Run by hand,
// never from CI:
//   eval "$(bash scripts/dbservers start /tmp/dbs-bench)"
//   VELMOATUALIZA_CONF=$PWD/deploy/velmoatualiza.conf bench_extract [--reps N] [--work FOLDER]
//       [--peers-only | --signed-only] [ARCHIVE PASSWORD]
//   bash scripts/dbservers stop /tmp/dbs-bench
// VELMO_BENCH_BEFORE names another launcher (today's build, say) for the whole runs beside this
// one; VELMO_BENCH_WINDOWS_APPLY the Windows build's velmo-apply-package.exe (in
// build-windows/app) and VELMO_BENCH_WINDOWS_BEFORE another build's, for the Wine figures.
// The signed comparison always uses a version package of its own (two extractions, as applied).
// Without an archive it makes one with `zip -P` from mixed compressible and incompressible data.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/extract_peers.h"
#include "bench/extract_support.h"
#include "console/console.h"
#include "console/progress.h"
#include "platform/signature.h"
#include "platform/zip_extract.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using namespace velmo::bench;

fs::path make_package(const fs::path& work, const std::string& password) {
  const fs::path source = work / "source";
  const fs::path archive = work / "ve180503.windows";
  if (fs::exists(archive)) return archive;
  fs::create_directories(source);
  std::printf("making the package in %s ...\n", work.c_str());
  std::fflush(stdout);
  for (int i = 0; i < 3; ++i) {
    write_random(source / ("random" + std::to_string(i) + ".bin"), 64 * kMiB, 1000 + i);
  }
  for (int i = 0; i < 2; ++i) {
    write_text(source / ("table" + std::to_string(i) + ".txt"), 64 * kMiB, 2000 + i);
  }
  const std::string command = "cd '" + source.string() + "' && zip -q -X -P '" + password + "' '" +
                              archive.string() + ".zip' *";
  zip_then_tidy(command, archive, source);
  return archive;
}

// The vendor's side, done once per work folder: a key pair and the package's signature, both by
// minisign itself. Returns the public key line.
std::string sign_with_minisign(const fs::path& work, const fs::path& archive) {
  const fs::path public_key = work / "vendor.pub", secret_key = work / "vendor.key";
  if (!fs::exists(public_key)) {
    const std::string make = "minisign -G -W -p '" + public_key.string() + "' -s '" +
                             secret_key.string() + "' </dev/null >/dev/null";
    run_or_exit(make, "minisign -G failed (is minisign installed?)");
  }
  const fs::path signature = velmo::platform::signature_file_for(archive);
  if (!fs::exists(signature) || fs::last_write_time(signature) < fs::last_write_time(archive)) {
    const std::string sign = "minisign -S -s '" + secret_key.string() + "' -m '" +
                             archive.string() + "' </dev/null >/dev/null";
    run_or_exit(sign, "minisign -S failed");
  }
  std::ifstream in(public_key);
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  return line;
}

// The whole run as an operator starts it, on each engine: the real launcher applies the version
// package in a product folder whose tables are up to date, unsigned, and signed with the
// vendor's key in its deployment settings. The signed run reads the package for its check
// while its start-up waits on the database.
int compare_whole_runs(const fs::path& work, const fs::path& package, const std::string& key_line,
                       int reps) {
  namespace bench = velmo::bench;
  namespace testing = velmo::testing;
  const std::string settings = bench::env("VELMOATUALIZA_CONF");
  if (settings.empty() || bench::env("VELMO_TEST_DB_USER").empty()) {
    std::printf("whole runs: not measured (start scripts/dbservers, set VELMOATUALIZA_CONF)\n");
    return 0;
  }
  const fs::path signed_settings = work / "velmoatualiza-signed.conf";
  testing::write_file(signed_settings,
                      testing::read_file(settings) + "package_public_key=" + key_line + "\n");
  const fs::path launcher = bench::launcher(), folder = work / "product",
                 transcript = work / "run-output.txt", enter = work / "enter";
  // The key that closes the closing message at once: the run's work is what is timed, not
  // the seconds the message waits for the operator.
  testing::write_file(enter, "\n");
  for (const testing::Engine engine : testing::engines()) {
    const std::string engine_name = testing::engine_name(engine);
    testing::TestDatabase db(engine);
    fs::remove_all(folder);
    if (!db.available() || !bench::prepare_product_folder(db, folder)) {
      std::fprintf(stderr, "%s: no server or no base tables\n", engine_name.c_str());
      return 1;
    }
    // A first start (no package) brings the tables up to date; the runs measured are later ones.
    run_child({launcher.string()}, folder, {}, enter, transcript);
    Outcome best[2];
    for (int round = 0; round <= reps; ++round) {
      for (const bool with_signature : {false, true}) {
        // A link, not a copy: the launcher deletes the package it applied.
        fs::remove(folder / package.filename());
        fs::create_hard_link(package, folder / package.filename());
        if (with_signature) {
          fs::copy_file(velmo::platform::signature_file_for(package),
                        velmo::platform::signature_file_for(folder / package.filename()),
                        fs::copy_options::overwrite_existing);
        }
        const Outcome run = run_child(
            {launcher.string(), package.filename().string()}, folder,
            {"VELMOATUALIZA_CONF=" + (with_signature ? signed_settings.string() : settings)}, enter,
            transcript);
        if (run.status != 0 ||
            testing::read_file(transcript).find("Concluida com Sucesso") == std::string::npos) {
          std::fprintf(stderr, "%s: the run did not complete:\n%s\n", engine_name.c_str(),
                       testing::read_file(transcript).c_str());
          return 1;
        }
        // Only a deployment that holds the key removes the signature with the package.
        if (with_signature &&
            fs::exists(velmo::platform::signature_file_for(folder / package.filename()))) {
          std::fprintf(stderr, "%s: the signed run did not check the signature\n",
                       engine_name.c_str());
          return 1;
        }
        std::printf("%s round %d: %s run %.3f s (cpu %.3f s)%s\n", engine_name.c_str(), round,
                    with_signature ? "signed  " : "unsigned", run.seconds, run.cpu_seconds,
                    round == 0 ? " (warm-up)" : "");
        Outcome& kept = best[with_signature ? 1 : 0];
        if (round == 1 || (round > 1 && run.seconds < kept.seconds)) kept = run;
      }
    }
    const double ratio = best[1].seconds / best[0].seconds;
    std::printf("%s whole run unsigned %.3f s (cpu %.3f s), signed %.3f s (cpu %.3f s)\n",
                engine_name.c_str(), best[0].seconds, best[0].cpu_seconds, best[1].seconds,
                best[1].cpu_seconds);
    std::printf("%s whole-run time ratio signed/unsigned %.3f (cpu %.3f) (goal <= 1.10): %s\n",
                engine_name.c_str(), ratio, best[1].cpu_seconds / best[0].cpu_seconds,
                ratio <= 1.10 ? "met" : "NOT met");
  }
  fs::remove_all(folder);
  return 0;
}

// A version package applied (both extractions) with and without its signature verified first:
// the verification reads the package once more, and must cost at most a tenth of the time.
int compare_signed(const fs::path& self, const fs::path& work, const std::string& password,
                   int reps) {
  const fs::path archive = make_version_package(work, password);
  std::printf("version package %.1f MiB\n",
              static_cast<double>(fs::file_size(archive)) / static_cast<double>(kMiB));
  const std::string key_line = sign_with_minisign(work, archive);
  const fs::path out = work / "out-apply";
  Outcome best_plain, best_signed, best_verify;
  best_plain.seconds = best_signed.seconds = best_verify.seconds = 1e30;
  for (int round = 0; round <= reps; ++round) {
    fresh(out);
    const Outcome plain =
        run_child({self.string(), "--child-apply", archive.string(), password, out.string()});
    fresh(out);
    const Outcome with_signature = run_child({self.string(), "--child-apply-signed",
                                              archive.string(), password, out.string(), key_line});
    fs::remove_all(out);
    const Outcome verify = run_child({self.string(), "--child-verify", archive.string(), key_line});
    if (plain.status != 0 || with_signature.status != 0 || verify.status != 0) {
      std::fprintf(stderr, "apply failed: unsigned %d, signed %d, verify %d\n", plain.status,
                   with_signature.status, verify.status);
      return 1;
    }
    std::printf(
        "round %d: unsigned %.3f s (cpu %.3f s) %ld KiB, signed %.3f s (cpu %.3f s) %ld KiB, "
        "verify alone %.3f s %ld KiB%s\n",
        round, plain.seconds, plain.cpu_seconds, plain.peak_rss_kib, with_signature.seconds,
        with_signature.cpu_seconds, with_signature.peak_rss_kib, verify.seconds,
        verify.peak_rss_kib, round == 0 ? " (warm-up)" : "");
    if (round == 0) continue;
    for (auto [best, now] :
         {std::pair{&best_plain, &plain}, std::pair{&best_signed, &with_signature},
          std::pair{&best_verify, &verify}}) {
      if (now->seconds < best->seconds) best->seconds = now->seconds;
      if (round == 1 || now->cpu_seconds < best->cpu_seconds) best->cpu_seconds = now->cpu_seconds;
      best->peak_rss_kib = std::max(best->peak_rss_kib, now->peak_rss_kib);
    }
  }
  const double ratio = best_signed.seconds / best_plain.seconds;
  std::printf("apply unsigned: %.3f s (cpu %.3f s)  peak RSS %.1f MiB\n", best_plain.seconds,
              best_plain.cpu_seconds, as_mib(best_plain.peak_rss_kib));
  std::printf("apply signed  : %.3f s (cpu %.3f s)  peak RSS %.1f MiB\n", best_signed.seconds,
              best_signed.cpu_seconds, as_mib(best_signed.peak_rss_kib));
  std::printf("verify alone  : %.3f s (cpu %.3f s)  peak RSS %.1f MiB\n", best_verify.seconds,
              best_verify.cpu_seconds, as_mib(best_verify.peak_rss_kib));
  std::printf("extractions' time ratio signed/unsigned %.3f (cpu %.3f)\n", ratio,
              best_signed.cpu_seconds / best_plain.cpu_seconds);
  return compare_whole_runs(work, archive, key_line, reps);
}

}  // namespace

int main(int argc, char** argv) {
  namespace platform = velmo::platform;
  if (argc == 5 && std::string(argv[1]) == "--child-extract") {
    return platform::extract(argv[2], std::string(argv[3]), argv[4], {"*"}) ? 0 : 1;
  }
  if (argc == 4 && std::string(argv[1]) == "--child-verify") {
    const auto key = platform::parse_signing_key(argv[3]);
    return key && platform::verify_signature(argv[2], platform::signature_file_for(argv[2]),
                                             *key) == platform::SignatureCheck::Verified
               ? 0
               : 1;
  }
  if (argc == 6 && std::string(argv[1]) == "--child-apply-signed") {
    const auto key = platform::parse_signing_key(argv[5]);
    if (!key || platform::verify_signature(argv[2], platform::signature_file_for(argv[2]), *key) !=
                    platform::SignatureCheck::Verified) {
      return 2;
    }
    return apply(argv[2], argv[3], argv[4]) ? 0 : 1;
  }
  if (argc == 5 && std::string(argv[1]) == "--child-apply") {
    return apply(argv[2], argv[3], argv[4]) ? 0 : 1;
  }
  // The same with the share done kept on a console's footer, as the launcher shows it.
  if (argc == 5 && std::string(argv[1]) == "--child-extract-progress") {
    velmo::console::SystemClock clock;
    velmo::console::ScriptedKeys keys(clock);
    velmo::console::NullBackend backend;
    velmo::console::Console con(backend, keys, clock);
    velmo::console::FooterProgress progress(con);
    return velmo::platform::extract(
               argv[2], std::string(argv[3]), argv[4], {"*"},
               [&](std::uint64_t done, std::uint64_t total) { progress.update(done, total); })
               ? 0
               : 1;
  }

  int reps = 3;
  bool signed_only = false, peers_only = false;
  fs::path work = fs::temp_directory_path() / "velmo-bench-extract";
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--reps" && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--signed-only") {
      signed_only = true;
    } else if (arg == "--peers-only") {
      peers_only = true;
    } else if (arg == "--work" && i + 1 < argc) {
      work = argv[++i];
    } else {
      positional.push_back(arg);
    }
  }
  fs::create_directories(work);
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const std::string password = positional.size() == 2 ? positional[1] : "VelmoPacote#2018180503";
  // The version package is always made here: it needs the launcher's entry names.
  if (signed_only) return compare_signed(self, work, "VelmoPacote#2018180503", reps);
  if (const int failed = compare_with_peers(self, work, "VelmoPacote#2018180503", reps)) {
    return failed;
  }
  if (peers_only) return 0;
  const fs::path archive =
      positional.size() == 2 ? fs::path(positional[0]) : make_package(work, password);
  const fs::path out_velmo = work / "out-velmo", out_unzip = work / "out-unzip";

  const std::uintmax_t archive_bytes = fs::file_size(archive);
  Outcome best_velmo, best_unzip, best_progress;
  best_velmo.seconds = best_unzip.seconds = best_progress.seconds = 1e30;
  std::uintmax_t extracted_velmo = 0, extracted_unzip = 0;
  // The first round warms the page cache for both and is not counted.
  for (int round = 0; round <= reps; ++round) {
    fresh(out_velmo);
    Outcome velmo = run_child(
        {self.string(), "--child-extract", archive.string(), password, out_velmo.string()});
    extracted_velmo = folder_bytes(out_velmo);
    fs::remove_all(out_velmo);
    fresh(out_velmo);
    Outcome with_progress = run_child({self.string(), "--child-extract-progress", archive.string(),
                                       password, out_velmo.string()});
    fs::remove_all(out_velmo);
    fresh(out_unzip);
    Outcome unzip = run_child(
        {"unzip", "-P", password, "-o", "-q", archive.string(), "-d", out_unzip.string()});
    extracted_unzip = folder_bytes(out_unzip);
    fs::remove_all(out_unzip);
    if (velmo.status != 0 || unzip.status != 0 || with_progress.status != 0) {
      std::fprintf(stderr, "extraction failed: velmo %d, unzip %d\n", velmo.status, unzip.status);
      return 1;
    }
    std::printf(
        "round %d: velmo %.3f s (cpu %.3f s) %ld KiB, unzip %.3f s (cpu %.3f s) %ld KiB%s\n", round,
        velmo.seconds, velmo.cpu_seconds, velmo.peak_rss_kib, unzip.seconds, unzip.cpu_seconds,
        unzip.peak_rss_kib, round == 0 ? " (warm-up)" : "");
    std::printf("round %d: velmo with the share done shown %.3f s (cpu %.3f s)\n", round,
                with_progress.seconds, with_progress.cpu_seconds);
    if (round == 0) continue;
    best_progress.seconds = std::min(best_progress.seconds, with_progress.seconds);
    if (round == 1 || with_progress.cpu_seconds < best_progress.cpu_seconds) {
      best_progress.cpu_seconds = with_progress.cpu_seconds;
    }
    if (velmo.seconds < best_velmo.seconds) best_velmo.seconds = velmo.seconds;
    if (unzip.seconds < best_unzip.seconds) best_unzip.seconds = unzip.seconds;
    if (round == 1 || velmo.cpu_seconds < best_velmo.cpu_seconds) {
      best_velmo.cpu_seconds = velmo.cpu_seconds;
    }
    if (round == 1 || unzip.cpu_seconds < best_unzip.cpu_seconds) {
      best_unzip.cpu_seconds = unzip.cpu_seconds;
    }
    best_velmo.peak_rss_kib = std::max(best_velmo.peak_rss_kib, velmo.peak_rss_kib);
    best_unzip.peak_rss_kib = std::max(best_unzip.peak_rss_kib, unzip.peak_rss_kib);
  }
  if (extracted_velmo != extracted_unzip) {
    std::fprintf(stderr, "different output: velmo %ju bytes, unzip %ju bytes\n", extracted_velmo,
                 extracted_unzip);
    return 1;
  }

  const double archive_mib = static_cast<double>(archive_bytes) / kMiB;
  const double output_mib = static_cast<double>(extracted_velmo) / kMiB;
  const double velmo_rate = output_mib / best_velmo.seconds;
  const double unzip_rate = output_mib / best_unzip.seconds;
  const double ratio = velmo_rate / unzip_rate;
  const double velmo_peak_mib = static_cast<double>(best_velmo.peak_rss_kib) / 1024.0;
  std::printf("archive %.1f MiB, extracted %.1f MiB, best of %d\n", archive_mib, output_mib, reps);
  std::printf(
      "velmo extract: %.3f s (cpu %.3f s)  %.1f MiB/s out (%.1f MiB/s archive)  peak RSS %.1f "
      "MiB\n",
      best_velmo.seconds, best_velmo.cpu_seconds, velmo_rate, archive_mib / best_velmo.seconds,
      velmo_peak_mib);
  std::printf(
      "unzip        : %.3f s (cpu %.3f s)  %.1f MiB/s out (%.1f MiB/s archive)  peak RSS %.1f "
      "MiB\n",
      best_unzip.seconds, best_unzip.cpu_seconds, unzip_rate, archive_mib / best_unzip.seconds,
      static_cast<double>(best_unzip.peak_rss_kib) / 1024.0);
  std::printf("velmo extract with the share done shown: %.3f s (cpu %.3f s)\n",
              best_progress.seconds, best_progress.cpu_seconds);
  std::printf("cpu time ratio unzip/velmo %.2f\n", best_unzip.cpu_seconds / best_velmo.cpu_seconds);
  std::printf("throughput ratio velmo/unzip %.2f (goal >= 0.90): %s\n", ratio,
              ratio >= 0.9 ? "met" : "NOT met");
  std::printf("peak memory %.1f MiB (goal < 32 MiB): %s\n", velmo_peak_mib,
              velmo_peak_mib < 32 ? "met" : "NOT met");
  return compare_signed(self, work, "VelmoPacote#2018180503", reps);
}
