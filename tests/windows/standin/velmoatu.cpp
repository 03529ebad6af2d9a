// Stand-in for the product's update executable, built for Windows, for the tests that run the
// Windows programs under Wine. It tells what it saw in the folder named by VELMO_STANDIN_RECORD
// ("command_line": its whole command line; "args": the current folder, then one argument a
// line; "listing": the names in the current folder; "marker": a copy of the start marker), then
// behaves as VELMO_STANDIN_BEHAVIOUR says: "completes" (the default) deletes the start marker
// and ends with 0, "completes-with-error" deletes it and ends with 5, "leaves-marker" ends with
// 0 and leaves it. Run as COMSPEC it records how the launcher calls the command interpreter.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), needed, nullptr, nullptr);
  return out;
}

std::wstring environment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring record = environment(L"VELMO_STANDIN_RECORD");
  const std::wstring behaviour = environment(L"VELMO_STANDIN_BEHAVIOUR");
  const fs::path marker = L"inicio_atul.vel";
  if (!record.empty()) {
    const fs::path folder = record;
    std::ofstream(folder / L"command_line", std::ios::binary) << utf8(GetCommandLineW());
    std::ofstream args(folder / L"args", std::ios::binary);
    args << utf8(fs::current_path().native()) << '\n';
    for (int i = 1; i < argc; ++i) args << utf8(argv[i]) << '\n';
    std::ofstream listing(folder / L"listing", std::ios::binary);
    for (const auto& entry : fs::directory_iterator(L".")) {
      listing << utf8(entry.path().filename().native()) << '\n';
    }
    std::error_code ignored;
    if (fs::exists(marker, ignored)) {
      fs::copy_file(marker, folder / L"marker", fs::copy_options::overwrite_existing, ignored);
    }
  }
  if (behaviour == L"leaves-marker") return 0;
  std::error_code ignored;
  fs::remove(marker, ignored);
  return behaviour == L"completes-with-error" ? 5 : 0;
}
