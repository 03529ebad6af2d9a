// What the extraction benchmarks share: programs run in a child process whose CPU time and peak
// memory wait4 reads, deterministic data of the kinds a package holds, and the version package
// with its two extractions as the launcher applies it.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/zip_extract.h"

namespace velmo::bench {

namespace fs = std::filesystem;

constexpr std::uintmax_t kMiB = 1024 * 1024;

struct Outcome {
  double seconds = 0;
  double cpu_seconds = 0;  // user + system: less disturbed by other work on the machine
  long peak_rss_kib = 0;
  int status = -1;
};

// Runs argv in a child, timing it and reading its memory high-water mark; in `folder` when
// given, with `environment` ("NAME=value") added, standard input read from `input` and the
// output written to `output` when those are given.
inline Outcome run_child(const std::vector<std::string>& args, const fs::path& folder = {},
                         const std::vector<std::string>& environment = {},
                         const fs::path& input = {}, const fs::path& output = {}) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) return outcome;
  if (child == 0) {
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
    if (!input.empty()) {
      const int in = open(input.c_str(), O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0) _exit(127);
    }
    if (!output.empty()) {
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
    }
    for (const auto& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return outcome;
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.peak_rss_kib = usage.ru_maxrss;
  auto as_seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  outcome.cpu_seconds = as_seconds(usage.ru_utime) + as_seconds(usage.ru_stime);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// Runs a shell command that making the benchmark's data needs; the benchmark cannot go on
// without it.
inline void run_or_exit(const std::string& command, const char* failed) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "%s\n", failed);
    std::exit(1);
  }
}

// Makes `archive` with the zip `command`, which writes it as `archive`.zip (zip insists on
// the suffix), and removes the `source` folder it was made from.
inline void zip_then_tidy(const std::string& command, const fs::path& archive,
                          const fs::path& source) {
  run_or_exit(command, "zip failed");
  fs::rename(archive.string() + ".zip", archive);
  fs::remove_all(source);
}

// Text that compresses about as well as the product's data files do.
inline void write_text(const fs::path& path, std::uintmax_t size, std::uint64_t seed) {
  static const char* const words[] = {"CLIENTE", "PRODUTO", "VALOR", "DATA",   "ESTOQUE", "PEDIDO",
                                      "NOTA",    "FISCAL",  "TOTAL", "CODIGO", "SALDO",   "ITEM"};
  std::ofstream out(path, std::ios::binary);
  std::string line;
  std::uintmax_t written = 0;
  std::uint64_t state = seed;
  while (written < size) {
    line.clear();
    for (int i = 0; i < 8; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      line += words[(state >> 33) % 12];
      line += ';';
      line += std::to_string((state >> 40) % 100000);
      line += ';';
    }
    line += "\r\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    written += line.size();
  }
}

// Bytes that do not compress, like the executables and inner archives of a package.
inline void write_random(const fs::path& path, std::uintmax_t size, std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(64 * 1024);
  std::uint64_t state = seed | 1;
  for (std::uintmax_t written = 0; written < size; written += block.size() * 8) {
    for (auto& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size() * 8));
  }
}

// Compressible text and incompressible bytes in turns of a MiB, `text_share` of them text, as a
// data file of the product holds tables beside packed records.
inline void write_mixed(const fs::path& path, std::uintmax_t size, double text_share,
                        std::uint64_t seed) {
  const fs::path text = path.string() + ".text", noise = path.string() + ".noise";
  write_text(text, kMiB, seed);
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(kMiB);
  double owed = 0;
  for (std::uintmax_t at = 0, turn = 0; at < size; at += kMiB, ++turn) {
    owed += text_share;
    const bool as_text = owed >= 1;
    if (as_text) {
      owed -= 1;
      std::ifstream in(text, std::ios::binary);
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      // Each turn of text its own, so that deflate's window finds no earlier copy.
      for (std::size_t i = 0; i < block.size(); i += 4096)
        block[i] = static_cast<char>('A' + turn % 26);
    } else {
      write_random(noise, kMiB, seed * 1000 + turn);
      std::ifstream in(noise, std::ios::binary);
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
    }
    out.write(block.data(),
              static_cast<std::streamsize>(std::min<std::uintmax_t>(kMiB, size - at)));
  }
  fs::remove(text);
  fs::remove(noise);
}

// A version package as the vendor ships it: the encrypted package (about 155 MB) holds the inner
// archive, which holds the update executable and a data file of 212 MB. Its contents are the
// same on every machine; only the encryption header, random by design, differs.
inline fs::path make_version_package(const fs::path& work, const std::string& password) {
  const fs::path folder = work / "version";
  const fs::path package = folder / "ve180503.windows";
  if (fs::exists(package)) return package;
  const fs::path source = folder / "source";
  fs::create_directories(source);
  std::printf("making the version package in %s ...\n", folder.c_str());
  std::fflush(stdout);
  {
    // An update executable that completes at once.
    std::ofstream exe(source / "VelmoAtu.exe", std::ios::binary);
    exe << "#!/bin/sh\nrm -f inicio_atul.vel\nexit 0\n";
  }
  fs::permissions(source / "VelmoAtu.exe", fs::perms::owner_exec, fs::perm_options::add);
  write_mixed(source / "ver180503.vel", 212000000, 0.38, 3001);
  const std::string command = "cd '" + source.string() +
                              "' && touch -d '2018-05-03 10:00' VelmoAtu.exe ver180503.vel"
                              " && zip -q -X ve180503.zip VelmoAtu.exe ver180503.vel"
                              " && touch -d '2018-05-03 10:00' ve180503.zip"
                              " && zip -q -X -P '" +
                              password + "' '" + package.string() + ".zip' ve180503.zip";
  zip_then_tidy(command, package, source);
  return package;
}

// The launcher's two extractions of a package into `out`.
inline bool apply(const fs::path& package, const std::string& password, const fs::path& out) {
  namespace platform = velmo::platform;
  return platform::extract(package, password, out, {"ve180503.zip"}) &&
         platform::extract(out / "ve180503.zip", std::nullopt, out,
                           {"VelmoAtu.exe", "ver180503.vel"});
}

inline std::uintmax_t folder_bytes(const fs::path& folder) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

inline void fresh(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

inline double as_mib(long kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace velmo::bench
