// Keys and signatures made by the stock minisign tool, so that the tests accept exactly what a
// vendor's tool writes, never what our own code would.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/test_support.h"

namespace velmo::testing {

// A key pair without a password, made by `minisign -G` in a folder of the caller's.
struct MinisignKeys {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;

  // The second line of the public key file: what the deployment setting holds.
  std::string public_line() const {
    const std::string text = read_file(public_file);
    const auto start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
  }
};

inline MinisignKeys make_minisign_keys(const std::filesystem::path& folder,
                                       const std::string& name) {
  MinisignKeys keys{folder / (name + ".pub"), folder / (name + ".key")};
  const std::string command = "minisign -G -W -p " + shell_quoted(tool_path(keys.public_file)) +
                              " -s " + shell_quoted(tool_path(keys.secret_file)) +
                              " </dev/null >/dev/null 2>&1";
  if (run_command(command) != 0) throw std::runtime_error("minisign -G failed: " + command);
  return keys;
}

enum class SignatureKind { Prehashed, Legacy };

// `minisign -S` over `file`; the signature goes beside it as `file`.minisig.
inline void minisign_sign(const MinisignKeys& keys, const std::filesystem::path& file,
                          SignatureKind kind = SignatureKind::Prehashed,
                          const std::string& trusted_comment = "velmo test package") {
  const std::string command =
      "minisign -S " + std::string(kind == SignatureKind::Legacy ? "-l " : "") + "-s " +
      shell_quoted(tool_path(keys.secret_file)) + " -m " + shell_quoted(tool_path(file)) + " -t " +
      shell_quoted(trusted_comment) + " </dev/null >/dev/null 2>&1";
  if (run_command(command) != 0) throw std::runtime_error("minisign -S failed: " + command);
}

// The stock verifier's verdict, to show that a test's damaged signature is one minisign refuses.
inline bool minisign_verifies(const MinisignKeys& keys, const std::filesystem::path& file) {
  return run_command("minisign -V -q -p " + shell_quoted(tool_path(keys.public_file)) + " -m " +
                     shell_quoted(tool_path(file)) + " </dev/null >/dev/null 2>&1") == 0;
}

}  // namespace velmo::testing
