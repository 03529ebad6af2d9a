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

// The byte of key stream that the third key gives: t * (t ^ 1) >> 8 for t = key2 | 2, low 16
// bits. t * (t ^ 1) is the same for t and t ^ 1, so bits 2 to 15 of the key decide it: a table
// of 16 KiB, which stays in the first-level cache.
constexpr std::array<std::uint8_t, 1 << 14> stream_table() {
  std::array<std::uint8_t, 1 << 14> table{};
  for (std::uint32_t bits = 0; bits < table.size(); ++bits) {
    const std::uint32_t t = bits << 2 | 2;
    table[bits] = static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
  }
  return table;
}
constexpr std::array<std::uint8_t, 1 << 14> kStreamTable = stream_table();

// Bits 2 to 15 of each CRC table entry. Those bits of the third key after its update are bits 10
// to 23 of the key before it, known early, against these of the entry it takes: the stream
// byte's look-up waits on this one, not on the key's whole update.
constexpr std::array<std::uint16_t, 256> stream_bits_table() {
  std::array<std::uint16_t, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = static_cast<std::uint16_t>((kCrcTable[i] >> 2) & 0x3FFF);
  }
  return table;
}
constexpr std::array<std::uint16_t, 256> kStreamBits = stream_bits_table();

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
};

}  // namespace

TraditionalCipher::TraditionalCipher(std::string_view password) {
  Keys keys{kKey0, kKey1, kKey2};
  for (const char c : password) keys.update(static_cast<unsigned char>(c));
  keys_[0] = keys.k0;
  keys_[1] = keys.k1;
  keys_[2] = keys.k2;
}

// Each byte waits on the one before it through every key, so the loop is as fast as that chain
// of look-ups and a multiplication is short; the work off the chain is free.
void TraditionalCipher::decrypt(unsigned char* data, std::size_t count) {
  std::uint32_t k0 = keys_[0], k1 = keys_[1], k2 = keys_[2];
  std::uint8_t stream = kStreamTable[(k2 >> 2) & 0x3FFF];
  for (std::size_t i = 0; i < count; ++i) {
    const auto plain = static_cast<unsigned char>(data[i] ^ stream);
    data[i] = plain;
    k0 = crc_byte(k0, plain);
    k1 = (k1 + (k0 & 0xFF)) * kMultiplier + 1;
    const std::uint32_t index = (k2 ^ (k1 >> 24)) & 0xFF;
    stream = kStreamTable[((k2 >> 10) & 0x3FFF) ^ kStreamBits[index]];
    k2 = (k2 >> 8) ^ kCrcTable[index];
  }
  keys_[0] = k0;
  keys_[1] = k1;
  keys_[2] = k2;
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
