// Verifying minisign signatures; see signature.h.
#include "platform/signature.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace velmo::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Far above what minisign writes (four lines, a trusted comment of at most a few KiB); a larger
// file is not a signature and is not read whole.
constexpr std::uintmax_t kSignatureFileLimit = 64 * 1024;
// Reads of the package while it is hashed: large enough for few system calls, small enough to
// keep the memory of a run flat.
constexpr std::size_t kHashBuffer = 1024 * 1024;

constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;
static_assert(kSignatureBytes == 64);
static_assert(crypto_sign_PUBLICKEYBYTES == 32);

// libsodium picks its fastest BLAKE2b for this processor in sodium_init; calling it again is
// harmless.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Base64 (standard alphabet, with padding) of exactly `size` bytes.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text, std::size_t size) {
  if (!sodium_ready() || text.empty()) return std::nullopt;
  std::vector<unsigned char> bytes(size + 1);  // one more, so that a longer value is told apart
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != size) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

// The four lines of a signature file, decoded.
struct Signature {
  std::array<char, 2> algorithm{};  // "ED" prehashed, "Ed" legacy
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, kSignatureBytes> signature{};
  std::string trusted_comment;
  std::array<unsigned char, kSignatureBytes> global_signature{};
};

// The whole file, or none when it cannot be read or holds more than `limit` bytes; memory grows
// with the file read, never to the limit up front.
std::optional<std::string> read_limited(const fs::path& file, std::uintmax_t limit) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (!error && size <= limit) bytes.reserve(static_cast<std::size_t>(size));
  char chunk[64 * 1024];
  while (in) {
    in.read(chunk, sizeof chunk);
    if (in.bad()) return std::nullopt;
    const auto got = static_cast<std::size_t>(in.gcount());
    if (bytes.size() + got > limit) return std::nullopt;
    bytes.append(chunk, got);
  }
  return bytes;
}

std::optional<Signature> parse_signature(const std::string& text) {
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty() && lines.size() < 4) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return std::nullopt;
  }
  const auto signature_line = decode_base64(trim_blanks(lines[1]), 2 + 8 + kSignatureBytes);
  const auto global_line = decode_base64(trim_blanks(lines[3]), kSignatureBytes);
  if (!signature_line || !global_line) return std::nullopt;

  Signature signature;
  const unsigned char* at = signature_line->data();
  std::memcpy(signature.algorithm.data(), at, signature.algorithm.size());
  std::memcpy(signature.key_id.data(), at + 2, signature.key_id.size());
  std::memcpy(signature.signature.data(), at + 10, signature.signature.size());
  // The trusted comment is signed exactly as it stands after its prefix, to the line end.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(signature.global_signature.data(), global_line->data(), kSignatureBytes);
  return signature;
}

static_assert(std::tuple_size_v<FileHash> == crypto_generichash_BYTES_MAX);

// BLAKE2b-512 of the whole file, read once through a fixed buffer; none when it cannot be read
// or `stop` is set meanwhile.
std::optional<FileHash> hash_file(const fs::path& file, const std::atomic<bool>* stop = nullptr) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  crypto_generichash_state state;
  if (crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX) != 0) {
    return std::nullopt;
  }
  std::vector<char> buffer(kHashBuffer);
  while (in) {
    if (stop && stop->load(std::memory_order_relaxed)) return std::nullopt;
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.bad()) return std::nullopt;
    const auto got = static_cast<unsigned long long>(in.gcount());
    if (got > 0) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()), got);
    }
  }
  FileHash hash{};
  if (crypto_generichash_final(&state, hash.data(), hash.size()) != 0) return std::nullopt;
  return hash;
}

bool verifies(const unsigned char* signature, const unsigned char* message, std::size_t length,
              const SigningKey& key) {
  return crypto_sign_verify_detached(signature, message, length, key.public_key.data()) == 0;
}

bool file_signature_holds(const fs::path& file, const Signature& signature, const SigningKey& key,
                          FileHashAhead* read_ahead) {
  const std::string_view algorithm(signature.algorithm.data(), signature.algorithm.size());
  if (algorithm == "ED") {
    std::optional<FileHash> hash;
    if (read_ahead && read_ahead->file() == file) hash = read_ahead->hash_if_unchanged();
    if (!hash) hash = hash_file(file);
    return hash && verifies(signature.signature.data(), hash->data(), hash->size(), key);
  }
  if (algorithm == "Ed") {
    const auto content = read_limited(file, kLegacySignatureLimit);
    return content &&
           verifies(signature.signature.data(),
                    reinterpret_cast<const unsigned char*>(content->data()), content->size(), key);
  }
  return false;
}

}  // namespace

std::optional<SigningKey> parse_signing_key(std::string_view line) {
  const auto bytes = decode_base64(trim_blanks(line), 2 + 8 + 32);
  if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
  SigningKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, key.key_id.size());
  std::memcpy(key.public_key.data(), bytes->data() + 10, key.public_key.size());
  return key;
}

fs::path signature_file_for(const fs::path& file) {
  fs::path signature = file;
  signature += ".minisig";
  return signature;
}

FileHashAhead::FileHashAhead(fs::path file) : file_(std::move(file)) {
  try {
    reader_ = std::thread([this] { read(); });
  } catch (const std::system_error&) {
    // No thread to spare: the check reads the file itself when it comes to it.
  }
}

FileHashAhead::~FileHashAhead() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
}

void FileHashAhead::read() {
  if (!sodium_ready()) return;
  const auto before = file_version(file_);
  auto hash = hash_file(file_, &stop_);
  // Written to while it was read: what was read is no one version of the file.
  if (!before || !hash || file_version(file_) != before) return;
  version_read_ = before;
  hash_ = hash;
}

std::optional<FileHash> FileHashAhead::hash_if_unchanged() {
  if (reader_.joinable()) reader_.join();
  if (!hash_ || file_version(file_) != version_read_) return std::nullopt;
  return hash_;
}

SignatureCheck verify_signature(const fs::path& file, const fs::path& signature_file,
                                const SigningKey& key, FileHashAhead* read_ahead) {
  std::error_code error;
  const fs::file_status status = fs::status(signature_file, error);
  if (!fs::exists(status)) return SignatureCheck::Missing;
  if (!fs::is_regular_file(status) || !sodium_ready()) return SignatureCheck::Invalid;

  const auto text = read_limited(signature_file, kSignatureFileLimit);
  const auto signature = text ? parse_signature(*text) : std::nullopt;
  if (!signature || signature->key_id != key.key_id) return SignatureCheck::Invalid;

  // The global signature is cheap and tells an edited comment before the package is read.
  std::vector<unsigned char> signed_comment(signature->signature.begin(),
                                            signature->signature.end());
  signed_comment.insert(signed_comment.end(), signature->trusted_comment.begin(),
                        signature->trusted_comment.end());
  if (!verifies(signature->global_signature.data(), signed_comment.data(), signed_comment.size(),
                key)) {
    return SignatureCheck::Invalid;
  }
  return file_signature_holds(file, *signature, key, read_ahead) ? SignatureCheck::Verified
                                                     : SignatureCheck::Invalid;
}

}  // namespace velmo::platform
