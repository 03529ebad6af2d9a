// Traditional PKWARE decryption; see pkware_cipher.h.
#include "platform/pkware_cipher.h"

#include <array>

namespace velmo::platform {
namespace {

// The CRC-32 of the format (reflected polynomial 0xEDB88320), one byte at a time: the keys
// step through it byte by byte, which zlib's calls over buffers cannot do.
constexpr std::array<std::uint32_t, 256> crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = crc_table();

// x^8 in the reflected form of the CRC's polynomials, where bit 31 stands for x^0.
constexpr std::uint32_t kEightZeroBits = 1u << 23;

// a * b modulo the CRC's polynomial, both in the reflected form.
std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
    if ((a & bit) != 0) product ^= b;
    b = (b & 1) != 0 ? (b >> 1) ^ 0xEDB88320u : b >> 1;
  }
  return product;
}

// The CRC register `reg` after `bytes` zero bytes: reg * x^(8 bytes), by squaring.
std::uint32_t through_zeros(std::uint32_t reg, std::uint64_t bytes) {
  for (std::uint32_t power = kEightZeroBits; bytes != 0; bytes >>= 1) {
    if ((bytes & 1) != 0) reg = multiply(power, reg);
    power = multiply(power, power);
  }
  return reg;
}

constexpr std::uint32_t kKey0 = 0x12345678;
constexpr std::uint32_t kKey1 = 0x23456789;
constexpr std::uint32_t kKey2 = 0x34567890;
constexpr std::uint32_t kMultiplier = 134775813;

inline std::uint32_t crc_byte(std::uint32_t crc, unsigned char byte) {
  return (crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFF];
}

struct Keys {
  std::uint32_t k0, k1, k2;

  void update(unsigned char plain) {
    k0 = crc_byte(k0, plain);
    k1 = (k1 + (k0 & 0xFF)) * kMultiplier + 1;
    k2 = crc_byte(k2, static_cast<unsigned char>(k1 >> 24));
  }
  unsigned char stream() const {
    const std::uint32_t t = (k2 | 2) & 0xFFFF;
    return static_cast<unsigned char>((t * (t ^ 1)) >> 8);
  }
};

}  // namespace

TraditionalCipher::TraditionalCipher(std::string_view password) {
  Keys keys{kKey0, kKey1, kKey2};
  for (const char c : password) keys.update(static_cast<unsigned char>(c));
  keys_[0] = keys.k0;
  keys_[1] = keys.k1;
  keys_[2] = keys.k2;
}

void TraditionalCipher::decrypt(unsigned char* data, std::size_t count) {
  Keys keys{keys_[0], keys_[1], keys_[2]};
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char plain = data[i] ^ keys.stream();
    data[i] = plain;
    keys.update(plain);
  }
  keys_[0] = keys.k0;
  keys_[1] = keys.k1;
  keys_[2] = keys.k2;
  data_bytes_ += count;
}

bool TraditionalCipher::header_matches(unsigned char (&header)[kEncryptionHeaderSize],
                                       std::uint32_t crc, std::uint16_t dos_time) {
  decrypt(header, kEncryptionHeaderSize);
  key0_after_header_ = keys_[0];
  data_bytes_ = 0;
  const unsigned char check = header[kEncryptionHeaderSize - 1];
  return check == static_cast<unsigned char>(crc >> 24) ||
         check == static_cast<unsigned char>(dos_time >> 8);
}

std::uint32_t TraditionalCipher::data_crc() const {
  // The register begun from ~0 (the format's start) differs from the first key by the two
  // starts' difference carried through the data's length in zero bytes.
  return ~(keys_[0] ^ through_zeros(key0_after_header_ ^ 0xFFFFFFFFu, data_bytes_));
}

}  // namespace velmo::platform
