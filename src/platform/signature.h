// Detached package signatures in the minisign format: the vendor signs a package with the stock
// minisign tool, and a station that holds the vendor's public key applies only what verifies.
// Ed25519 and BLAKE2b come from libsodium; nothing here is cryptography of our own.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/files.h"
#include "platform/open_file.h"

namespace velmo::platform {

// The public key line of a minisign public key file: base64 of "Ed", the key id and the key.
struct SigningKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};

  bool operator==(const SigningKey&) const = default;
};

// None when `line` is not that base64 line of an Ed25519 key (blanks around it are ignored).
std::optional<SigningKey> parse_signing_key(std::string_view line);

// The name of the signature file that minisign writes beside `file`.
std::filesystem::path signature_file_for(const std::filesystem::path& file);

enum class SignatureCheck {
  Verified,
  Missing,  // no signature file
  Invalid,  // malformed, another key, another file, an edited trusted comment, or unreadable
};

// The legacy algorithm signs the file itself, which Ed25519 verification needs whole in memory;
// a file signed that way is verified only up to this size and refused above it.
inline constexpr std::uintmax_t kLegacySignatureLimit = 64u * 1024 * 1024;

// BLAKE2b-512, what a prehashed signature signs.
using FileHash = std::array<unsigned char, 64>;

// Reading a large file for its hash takes a while; this opens the file and reads it on a thread
// of its own while the caller does other work (a start-up that mostly waits on its database),
// and the check later finds the hash ready.
class FileHashAhead {
 public:
  explicit FileHashAhead(std::filesystem::path file);
  // Stops the reading and waits for the thread.
  ~FileHashAhead();
  FileHashAhead(const FileHashAhead&) = delete;
  FileHashAhead& operator=(const FileHashAhead&) = delete;

  const std::filesystem::path& file() const { return name_; }
  // The hash read ahead, once the reading has ended; none when the file could not be read, or
  // when it is no longer the file that the name gives (replaced or written to since).
  std::optional<FileHash> hash_if_unchanged();
  // The same, when `file` is that very file with the same bytes (opened again by the same name,
  // say); none for any other.
  std::optional<FileHash> hash_of(const ReadOnlyFile& file);

 private:
  void read();
  std::optional<FileHash> hash_read();

  std::filesystem::path name_;
  ReadOnlyFile file_;
  std::atomic<bool> stop_{false};
  std::optional<FileHash> hash_;
  std::thread reader_;  // last: it starts once the members it writes exist
};

// Verifies `signature_file` over `file`, an open file, with `key` as minisign -V does: the key
// ids agree, the signature holds over the file (prehashed "ED": its BLAKE2b-512, read as a
// stream; legacy "Ed": the file itself, up to kLegacySignatureLimit), and the global signature
// holds over that signature and the trusted comment. A file written to while it is checked
// does not verify. A hash read ahead of the same file is used when it holds the same bytes;
// otherwise the file is read here.
SignatureCheck verify_signature(const ReadOnlyFile& file,
                                const std::filesystem::path& signature_file, const SigningKey& key,
                                FileHashAhead* read_ahead = nullptr);
// The same for the file of that name.
SignatureCheck verify_signature(const std::filesystem::path& file,
                                const std::filesystem::path& signature_file, const SigningKey& key,
                                FileHashAhead* read_ahead = nullptr);

}  // namespace velmo::platform
