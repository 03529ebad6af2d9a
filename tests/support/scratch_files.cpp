// The scratch folders, whole-file and environment helpers of test_support.h: standard C++ only, so
// that the platform's tests built for Windows have them too.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "support/test_support.h"

namespace velmo::testing {
namespace fs = std::filesystem;

// The process id tells programs running at once apart, the random part makes a clash with
// leftovers of an earlier process of the same id unlikely, and the counter tells calls in one
// process apart. Process 4711 with seed 1234567 gives 4711_34567_0, then 4711_34567_1.
std::string unique_suffix() {
  static std::atomic<int> counter{0};
  static const unsigned seed = std::random_device{}();
  return std::to_string(getpid()) + "_" + std::to_string(seed % 100000) + "_" +
         std::to_string(counter++);
}

void set_environment(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable.
  _putenv_s(name, value ? value->c_str() : "");
#else
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
#endif
}

TempDir::TempDir() {
  path_ = fs::temp_directory_path() / ("velmo_test_" + unique_suffix());
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // With an error code a failed removal does not throw, which in a destructor would end the test
  // program.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// The folder to return to is read before the switch; when the switch throws, the current folder
// stays as it was.
InFolder::InFolder(const fs::path& folder) : previous_(fs::current_path()) {
  fs::current_path(folder);
}

InFolder::~InFolder() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, without an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::set<std::string> file_names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace velmo::testing
