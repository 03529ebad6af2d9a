// One entry's bytes read straight from the archive's open file: decrypted (traditional PKWARE),
// inflated (raw deflate) or stored, and checked on the way: the password check byte, and at the
// end of the data its CRC. libzip parses the archive's structure; its own reading of an entry
// decrypts through a call per byte, which cost more than all the rest of an extraction.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/open_file.h"
#include "platform/pkware_cipher.h"
#include "platform/zip_extract.h"
#include "platform/zip_layout.h"

namespace velmo::platform {

// What the central directory declares of an entry, as libzip read it.
struct EntryFacts {
  std::uint16_t method = 0;      // ZIP_CM_...
  std::uint16_t encryption = 0;  // ZIP_EM_...
  std::uint32_t crc = 0;
  EntryPlace place;
};

class ZipEntryStream {
 public:
  // `input` is a buffer of the caller's for the stored bytes, kept for the stream's life.
  ZipEntryStream(const ReadOnlyFile& file, const EntryFacts& facts,
                 std::vector<unsigned char>& input);
  ~ZipEntryStream();
  ZipEntryStream(const ZipEntryStream&) = delete;
  ZipEntryStream& operator=(const ZipEntryStream&) = delete;

  // Starts reading: the method and encryption must be known ones, and an encrypted entry's
  // password must pass its check byte. None on success.
  ExtractFailure open(const std::optional<std::string>& password);

  // The next bytes of the entry, up to `capacity`, into `out`: how many in `got`, 0 once the
  // data has ended and its CRC matched. The caller holds the count against the declared size.
  ExtractFailure read(unsigned char* out, std::size_t capacity, std::size_t& got);

 private:
  // Reads and decrypts the next stored bytes, up to `capacity`, into `into`.
  ExtractFailure stored_bytes(unsigned char* into, std::size_t capacity, std::size_t& got);
  ExtractFailure read_stored(unsigned char* out, std::size_t capacity, std::size_t& got);
  ExtractFailure read_deflated(unsigned char* out, std::size_t capacity, std::size_t& got);
  ExtractFailure finish(std::uint32_t crc) const;

  const ReadOnlyFile& file_;
  EntryFacts facts_;
  std::vector<unsigned char>& input_;
  std::optional<TraditionalCipher> cipher_;
  std::uint64_t next_ = 0;       // the next stored byte's offset in the file
  std::uint64_t remaining_ = 0;  // stored bytes not yet read
  std::uint32_t crc_ = 0;        // of the bytes given out, where the cipher does not count it
  z_stream inflater_{};
  bool inflating_ = false;
  bool stream_ended_ = false;  // the deflate stream's last block has been inflated
  bool ended_ = false;         // the end was told, its CRC checked
};

}  // namespace velmo::platform
