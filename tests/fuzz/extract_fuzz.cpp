// Hostile archives against the extraction, built with AddressSanitizer and UndefinedBehavior-
// Sanitizer: archives made by Info-ZIP zip (tests/fuzz/corpus) are damaged by a seeded mutator
// -- bytes and header fields changed, data cut short, spans removed or repeated -- and extracted
// with the right password, a wrong one and none. The same seeds and the same number of runs
// every time, so a finding is found again by the next run, and CI time stays fixed. A sanitizer
// report ends the program with a failure; so does an extraction that leaves in the destination
// anything but the files it says it wrote.
//   fuzz_extract CORPUS-FOLDER [RUNS-PER-ARCHIVE]
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/names.h"
#include "platform/open_file.h"
#include "platform/zip_extract.h"

namespace fs = std::filesystem;
using velmo::platform::ExtractOptions;
using velmo::platform::ExtractResult;
using velmo::platform::ReadOnlyFile;

namespace {

// What any one extraction may write: a mutated size can make a few bytes of deflate data stand
// for gigabytes, and the extraction must then fail as on a full disk, not fill the disk.
constexpr rlim_t kLargestFile = 8 * 1024 * 1024;

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {  // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t bound) { return bound == 0 ? 0 : next() % bound; }

 private:
  std::uint64_t state_;
};

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Values that sizes, offsets and counts turn into edge cases.
constexpr std::uint32_t kEdges[] = {0,      1,          7,          12,         0x7F,
                                    0x80,   0xFF,       0x100,      0xFFFF,     0x10000,
                                    0x7FFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};

void put(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width && at + i < bytes.size(); ++i) {
    bytes[at + i] = static_cast<char>(value >> (8 * i));
  }
}

// Offsets of the format's records ("PK" and two bytes), where the fields worth changing are.
std::vector<std::size_t> records(const std::string& bytes) {
  std::vector<std::size_t> found;
  for (auto at = bytes.find("PK"); at != std::string::npos; at = bytes.find("PK", at + 1)) {
    found.push_back(at);
  }
  return found;
}

void mutate(std::string& bytes, Random& random) {
  // Mostly one change, so that most archives still open and the damage reaches the entries.
  const int changes = random.below(3) == 0 ? 2 + static_cast<int>(random.below(3)) : 1;
  for (int change = 0; change < changes && !bytes.empty(); ++change) {
    const std::size_t at = random.below(bytes.size());
    switch (random.below(8)) {
      case 0:
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << random.below(8)));
        break;
      case 1:
        bytes[at] = static_cast<char>(random.next());
        break;
      case 2:
      case 3: {
        // A header field: a size, an offset, a count, a length, flags or the method.
        const auto found = records(bytes);
        if (found.empty()) break;
        const std::size_t field = found[random.below(found.size())] + 4 + random.below(44);
        put(bytes, field, kEdges[random.below(std::size(kEdges))], random.below(2) ? 4 : 2);
        break;
      }
      case 4:
        bytes.resize(at);
        break;
      case 5:
        bytes.erase(at, 1 + random.below(64));
        break;
      case 6: {
        const std::size_t from = random.below(bytes.size());
        const std::string span = bytes.substr(from, 1 + random.below(128));
        bytes.insert(at, span);
        break;
      }
      default:
        put(bytes, at, static_cast<std::uint32_t>(random.next()), 4);
        break;
    }
  }
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_extract CORPUS-FOLDER [RUNS-PER-ARCHIVE]\n");
    return 2;
  }
  const fs::path corpus = argv[1];
  const long runs = argc > 2 ? std::atol(argv[2]) : 2000;
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{kLargestFile, kLargestFile};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;

  std::vector<fs::path> seeds;
  for (const auto& entry : fs::directory_iterator(corpus)) seeds.push_back(entry.path());
  std::sort(seeds.begin(), seeds.end());
  if (seeds.empty()) return 2;

  char folder_template[] = "/tmp/velmo-fuzz-XXXXXX";
  if (mkdtemp(folder_template) == nullptr) return 2;
  const fs::path work = folder_template;
  const fs::path archive = work / "archive.zip", destination = work / "out";
  fs::create_directories(destination);

  const std::vector<std::string> everything{"*"};
  const std::vector<std::string> asked{"VelmoAtu.exe", "ver*.vel", "link", "-", "*.zip"};
  long extractions = 0, extracted = 0;
  std::vector<long> failures(16);
  for (std::size_t s = 0; s < seeds.size(); ++s) {
    const std::string original = read_bytes(seeds[s]);
    Random random(0x5EED0000u + s);
    for (long run = 0; run < runs; ++run) {
      std::string bytes = original;
      mutate(bytes, random);
      write_bytes(archive, bytes);
      ExtractOptions options;
      switch (run % 3) {
        case 0:
          options.password = "secret";
          break;
        case 1:
          options.password = "secreT";
          break;
        default:
          break;
      }
      options.encrypted_only = run % 5 == 0;
      options.keep_open = run % 2 == 0;
      // Told after every buffer: the count never runs back nor past the declared total.
      std::uint64_t last = 0;
      bool progress_wrong = false;
      options.progress = [&](std::uint64_t done, std::uint64_t total) {
        if (done < last || done > total) progress_wrong = true;
        last = done;
      };
      const ReadOnlyFile file = ReadOnlyFile::open(archive);
      const ExtractResult result =
          velmo::platform::extract(file, destination, run % 4 == 0 ? asked : everything, options);
      ++extractions;
      if (result.ok()) ++extracted;
      ++failures[static_cast<std::size_t>(result.failure) % failures.size()];
      // Names are in the console code page, the files' in the system's.
      std::set<std::string> written;
      for (const auto& name : result.written) {
        written.insert(velmo::platform::path_from_console(name).filename().string());
      }
      if (progress_wrong) {
        std::fprintf(stderr, "%s, run %ld: the progress ran back or past its total\n",
                     seeds[s].filename().c_str(), run);
        write_bytes(work.string() + "-finding.zip", bytes);
        return 1;
      }
      if (names_in(destination) != written || (result.ok() && result.written.empty()) ||
          (options.keep_open && result.files.size() != result.written.size())) {
        std::fprintf(stderr, "%s, run %ld: the destination holds other files than those written\n",
                     seeds[s].filename().c_str(), run);
        write_bytes(work.string() + "-finding.zip", bytes);
        return 1;
      }
      for (const auto& entry : fs::directory_iterator(destination)) fs::remove(entry.path());
    }
  }
  fs::remove_all(work);
  std::printf("fuzz_extract: %ld extractions of %zu archives, %ld extracted whole, no finding\n",
              extractions, seeds.size(), extracted);
  std::printf("failures by kind (as ExtractFailure counts them):");
  for (std::size_t kind = 0; kind < failures.size(); ++kind) {
    if (failures[kind] != 0) std::printf(" %zu:%ld", kind, failures[kind]);
  }
  std::printf("\n");
  return 0;
}
