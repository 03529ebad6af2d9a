// Reading and writing the scrambled envelope. The bytes go through untouched: a scrambled
// text may hold 0, blanks, line ends and 0x1A, and none of them may be cut or converted.
#include "config/scrambled_file.h"

#include <fstream>
#include <system_error>

#include "platform/files.h"
#include "run/scrambling.h"

namespace velmo::config {

std::string read_scrambled_file(const Run& run, const std::filesystem::path& file) {
  std::string bytes = platform::read_whole_file(file).value_or(std::string());
  if (!bytes.empty() && bytes.back() == kEndOfFile) bytes.pop_back();
  // The whole envelope is unscrambled as it stands. Dropping blanks and line ends around it,
  // as is done for blank-padded fields, would cut scrambled bytes that happen to be blanks.
  return run::CRIPTOGRAFA_DADO(run, bytes, run.settings.V_SENHA_B_D);
}

bool write_scrambled_file(const Run& run, const std::filesystem::path& file,
                          std::string_view plain) {
  std::string bytes = run::CRIPTOGRAFA_DADO(run, plain, run.settings.V_SENHA_B_D);
  bytes.push_back(kEndOfFile);

  std::filesystem::path partial = file;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(partial, ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(partial, file, error);
  if (error) {
    std::filesystem::remove(partial, error);
    return false;
  }
  return true;
}

}  // namespace velmo::config
