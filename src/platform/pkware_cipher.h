// The traditional PKWARE encryption of ZIP entries (APPNOTE 6.1): three keys driven by the
// password and then by each plain byte, so that a byte can only be decrypted after the one
// before it. Decryption runs over whole buffers, the keys held in registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmo::platform {

// The bytes of the encryption header that precedes an entry's data.
inline constexpr std::size_t kEncryptionHeaderSize = 12;

class TraditionalCipher {
 public:
  explicit TraditionalCipher(std::string_view password);

  // Decrypts `count` bytes in place.
  void decrypt(unsigned char* data, std::size_t count);

  // Decrypts the encryption header; its last byte is the password check. Archivers store there
  // the high byte of the entry's CRC (PKWARE's way) or of its DOS time (Info-ZIP's and libzip's
  // way, which need not know the CRC before they write the data), and libzip does not say which
  // it wrote: either one is taken, as libzip takes it. Starts the count of the data's CRC.
  bool header_matches(unsigned char (&header)[kEncryptionHeaderSize], std::uint32_t crc,
                      std::uint16_t dos_time);

  // The CRC-32 of the plain bytes decrypted since the header. The first key is a CRC register
  // that the plain bytes pass through, begun from the password's value instead of the format's,
  // and a CRC is linear: the register begun from another value differs from the format's by
  // that difference carried through as many zero bytes. So the data's CRC costs no pass of its
  // own.
  std::uint32_t data_crc() const;

 private:
  std::uint32_t keys_[3];
  std::uint32_t key0_after_header_ = 0;
  std::uint64_t data_bytes_ = 0;
};

}  // namespace velmo::platform
