// Detached package signatures in the minisign format: the vendor signs a package with the stock
// minisign tool, and a station that holds the vendor's public key applies only what verifies.
// Ed25519 and BLAKE2b come from libsodium; nothing here is cryptography of our own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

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

// Verifies `signature_file` over `file` with `key` as minisign -V does: the key ids agree, the
// signature holds over the file (prehashed "ED": its BLAKE2b-512, read as a stream; legacy "Ed":
// the file itself, up to kLegacySignatureLimit), and the global signature holds over that
// signature and the trusted comment.
SignatureCheck verify_signature(const std::filesystem::path& file,
                                const std::filesystem::path& signature_file, const SigningKey& key);

}  // namespace velmo::platform
