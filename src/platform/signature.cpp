// Verifying minisign signatures; see signature.h.
#include "platform/signature.h"

#include <sodium.h>

#include <cstring>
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

// BLAKE2b-512 of the whole open file, read once through a fixed buffer; none when it cannot be
// read or `stop` is set meanwhile.
std::optional<FileHash> hash_file(const ReadOnlyFile& file,
                                  const std::atomic<bool>* stop = nullptr) {
  if (!file) return std::nullopt;
  crypto_generichash_state state;
  if (crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX) != 0) {
    return std::nullopt;
  }
  std::vector<unsigned char> buffer(kHashBuffer);
  for (std::uint64_t offset = 0;;) {
    if (stop && stop->load(std::memory_order_relaxed)) return std::nullopt;
    const auto got = file.read_at(offset, buffer.data(), buffer.size());
    if (!got) return std::nullopt;
    if (*got == 0) break;
    crypto_generichash_update(&state, buffer.data(), *got);
    offset += *got;
  }
  FileHash hash{};
  if (crypto_generichash_final(&state, hash.data(), hash.size()) != 0) return std::nullopt;
  return hash;
}

bool verifies(const unsigned char* signature, const unsigned char* message, std::size_t length,
              const SigningKey& key) {
  return crypto_sign_verify_detached(signature, message, length, key.public_key.data()) == 0;
}

bool file_signature_holds(const ReadOnlyFile& file, const Signature& signature,
                          const SigningKey& key, FileHashAhead* read_ahead) {
  const std::string_view algorithm(signature.algorithm.data(), signature.algorithm.size());
  if (algorithm == "ED") {
    std::optional<FileHash> hash;
    if (read_ahead) hash = read_ahead->hash_of(file);
    if (!hash) hash = hash_file(file);
    return hash && verifies(signature.signature.data(), hash->data(), hash->size(), key);
  }
  if (algorithm == "Ed") {
    const auto content = file.read_all(kLegacySignatureLimit);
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

FileHashAhead::FileHashAhead(fs::path file) : name_(std::move(file)) {
  file_ = ReadOnlyFile::open(name_);
  if (!file_) return;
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
  hash_ = hash_file(file_, &stop_);
}

std::optional<FileHash> FileHashAhead::hash_read() {
  if (reader_.joinable()) reader_.join();
  // Written to while it was read, or since: what was read is no one version of the file.
  if (!hash_ || !file_.unchanged()) return std::nullopt;
  return hash_;
}

std::optional<FileHash> FileHashAhead::hash_if_unchanged() {
  // Another file renamed over the name is not the file that was read.
  if (!same_bytes(file_version(name_), file_.version_when_opened())) return std::nullopt;
  return hash_read();
}

std::optional<FileHash> FileHashAhead::hash_of(const ReadOnlyFile& file) {
  if (!file || !file.unchanged() ||
      !same_bytes(file.version_when_opened(), file_.version_when_opened())) {
    return std::nullopt;
  }
  return hash_read();
}

SignatureCheck verify_signature(const ReadOnlyFile& file, const fs::path& signature_file,
                                const SigningKey& key, FileHashAhead* read_ahead) {
  const ReadOnlyFile signature_open = ReadOnlyFile::open(signature_file);
  if (signature_open.failure() == OpenFailure::Missing) return SignatureCheck::Missing;
  if (!signature_open || !sodium_ready()) return SignatureCheck::Invalid;

  const auto text = signature_open.read_all(kSignatureFileLimit);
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
  // Bytes written while they were read are no one version of the file.
  return file_signature_holds(file, *signature, key, read_ahead) && file.unchanged()
             ? SignatureCheck::Verified
             : SignatureCheck::Invalid;
}

SignatureCheck verify_signature(const fs::path& file, const fs::path& signature_file,
                                const SigningKey& key, FileHashAhead* read_ahead) {
  return verify_signature(ReadOnlyFile::open(file), signature_file, key, read_ahead);
}

}  // namespace velmo::platform
