// Reading and writing the scrambled envelope. The bytes go through untouched: a scrambled
// text may hold 0, blanks, line ends and 0x1A, and none of them may be cut or converted.
#include "config/scrambled_file.h"

#include "platform/files.h"
#include "run/scrambling.h"

namespace velmo::config {

std::string read_scrambled_file(const Run& run, const std::filesystem::path& file) {
  const std::string bytes = platform::read_text_file(file);
  // The whole envelope is unscrambled as it stands. Dropping blanks and line ends around it,
  // as is done for blank-padded fields, would cut scrambled bytes that happen to be blanks.
  return run::CRIPTOGRAFA_DADO(run, bytes, run.settings.V_SENHA_B_D);
}

bool write_scrambled_file(const Run& run, const std::filesystem::path& file,
                          std::string_view plain) {
  return platform::write_text_file(file,
                                   run::CRIPTOGRAFA_DADO(run, plain, run.settings.V_SENHA_B_D));
}

}  // namespace velmo::config
