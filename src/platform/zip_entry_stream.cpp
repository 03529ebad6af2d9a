// Reading one ZIP entry's data; see zip_entry_stream.h.
#include "platform/zip_entry_stream.h"

#include <zip.h>

#include <algorithm>
#include <limits>

namespace velmo::platform {
namespace {

// zlib counts its buffers in unsigned int.
constexpr std::size_t kLargestInflate = std::numeric_limits<uInt>::max();

}  // namespace

// The file and the buffer are held by reference and must outlive the stream; the facts are copied,
// so a temporary will do for them. Nothing is read before open().
ZipEntryStream::ZipEntryStream(const ReadOnlyFile& file, const EntryFacts& facts,
                               std::vector<unsigned char>& input)
    : file_(file), facts_(facts), input_(input) {}

ZipEntryStream::~ZipEntryStream() {
  // inflateEnd() is due only after inflateInit2() succeeded, which is when open() sets the flag; a
  // stream refused earlier has no inflater state to free.
  if (inflating_) inflateEnd(&inflater_);
}

ExtractFailure ZipEntryStream::open(const std::optional<std::string>& password) {
  // As libzip refused them: a missing password before an unknown encryption, both before an
  // unknown compression.
  if (facts_.encryption != ZIP_EM_NONE) {
    if (!password) return ExtractFailure::WrongPassword;
    if (facts_.encryption != ZIP_EM_TRAD_PKWARE) return ExtractFailure::Unsupported;
  }
  if (facts_.method != ZIP_CM_STORE && facts_.method != ZIP_CM_DEFLATE) {
    return ExtractFailure::Unsupported;
  }
  // The compressed size counts the encryption header too, so the header bytes read below are taken
  // off remaining_ and what is left is data alone.
  next_ = facts_.place.data;
  remaining_ = facts_.place.compressed;
  crc_ = static_cast<std::uint32_t>(crc32_z(0, Z_NULL, 0));
  if (facts_.encryption == ZIP_EM_TRAD_PKWARE) {
    unsigned char header[kEncryptionHeaderSize];
    std::size_t got = 0;
    while (got < kEncryptionHeaderSize) {
      if (remaining_ == 0) return ExtractFailure::Damaged;
      const auto read = file_.read_at(next_, header + got, kEncryptionHeaderSize - got);
      if (!read) return ExtractFailure::Unreadable;
      if (*read == 0) return ExtractFailure::Damaged;
      // A read may run past the end of a short entry: with 5 bytes remaining and 8 read, only 5
      // count, and the next round finds remaining_ at 0 and reports damage.
      const std::size_t taken = std::min<std::uint64_t>(*read, remaining_);
      got += taken;
      next_ += taken;
      remaining_ -= taken;
    }
    cipher_.emplace(*password);
    // One check byte lets about one wrong password in 256 through; such an entry then fails as
    // Damaged, in inflate() or at the CRC.
    if (!cipher_->header_matches(header, facts_.crc, facts_.place.dos_time)) {
      return ExtractFailure::WrongPassword;
    }
  }
  if (facts_.method == ZIP_CM_DEFLATE) {
    // Raw deflate: the format stores no zlib header or trailer.
    if (inflateInit2(&inflater_, -MAX_WBITS) != Z_OK) return ExtractFailure::WriteError;
    inflating_ = true;
  }
  return ExtractFailure::None;
}

ExtractFailure ZipEntryStream::stored_bytes(unsigned char* into, std::size_t capacity,
                                            std::size_t& got) {
  got = 0;
  // The smaller value is chosen in 64 bits before the cast, so a large entry's remaining_ is not
  // cut short where size_t is narrower.
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(capacity, remaining_));
  // Short reads are made up for here, so on success got is below capacity only when the entry's
  // stored bytes have run out.
  while (got < wanted) {
    const auto read = file_.read_at(next_, into + got, wanted - got);
    if (!read) return ExtractFailure::Unreadable;
    // The file ends before the data that its directory declares.
    if (*read == 0) return ExtractFailure::Damaged;
    got += *read;
    next_ += *read;
  }
  remaining_ -= got;
  // Decrypted in place, once and in stored order: the cipher's state runs on from one call to the
  // next, so no byte may be skipped or repeated.
  if (cipher_) cipher_->decrypt(into, got);
  return ExtractFailure::None;
}

ExtractFailure ZipEntryStream::finish(std::uint32_t crc) const {
  return crc == facts_.crc ? ExtractFailure::None : ExtractFailure::Damaged;
}

ExtractFailure ZipEntryStream::read(unsigned char* out, std::size_t capacity, std::size_t& got) {
  got = 0;
  if (ended_) return ExtractFailure::None;
  return inflating_ ? read_deflated(out, capacity, got) : read_stored(out, capacity, got);
}

ExtractFailure ZipEntryStream::read_stored(unsigned char* out, std::size_t capacity,
                                           std::size_t& got) {
  // The end takes a call of its own, after the one that gave the last bytes. A caller must
  // therefore read on until got is 0, or a wrong CRC goes unnoticed; an empty entry comes here on
  // its first call.
  if (remaining_ == 0) {
    ended_ = true;
    return finish(cipher_ ? cipher_->data_crc() : crc_);
  }
  if (const auto failure = stored_bytes(out, capacity, got); failure != ExtractFailure::None) {
    return failure;
  }
  // With a cipher the CRC comes from data_crc() at the end, so it is counted here only for plain
  // entries.
  if (!cipher_) crc_ = static_cast<std::uint32_t>(crc32_z(crc_, out, got));
  return ExtractFailure::None;
}

ExtractFailure ZipEntryStream::read_deflated(unsigned char* out, std::size_t capacity,
                                             std::size_t& got) {
  if (stream_ended_) {
    ended_ = true;
    return finish(crc_);
  }
  inflater_.next_out = out;
  // A larger capacity is served in pieces, as zlib could not hold its count; the caller just gets
  // fewer bytes in this call.
  inflater_.avail_out = static_cast<uInt>(std::min(capacity, kLargestInflate));
  for (;;) {
    // Refilled only once the inflater has used up its input, since next_in points into input_ and
    // a refill would overwrite unread bytes.
    if (inflater_.avail_in == 0 && remaining_ > 0) {
      std::size_t filled = 0;
      const std::size_t room = std::min(input_.size(), kLargestInflate);
      if (const auto failure = stored_bytes(input_.data(), room, filled);
          failure != ExtractFailure::None) {
        return failure;
      }
      inflater_.next_in = input_.data();
      inflater_.avail_in = static_cast<uInt>(filled);
    }
    const int status = inflate(&inflater_, Z_NO_FLUSH);
    // next_out is set once before the loop, so this counts all output of the call, not just the
    // last round's. That is why the CRC is taken once, on the way out.
    got = static_cast<std::size_t>(inflater_.next_out - out);
    if (status == Z_STREAM_END) {
      // Bytes stored after the end of the deflate stream are not read, as unzip reads them.
      crc_ = static_cast<std::uint32_t>(crc32_z(crc_, out, got));
      stream_ended_ = true;
      // A got of 0 means the end to the caller, so bytes in hand go out first and the next call
      // checks the CRC; with none in hand it is checked now.
      if (got > 0) return ExtractFailure::None;
      ended_ = true;
      return finish(crc_);
    }
    // Z_BUF_ERROR only says that no progress was possible this round, so it is not damage by
    // itself; the tests below decide.
    if (status != Z_OK && status != Z_BUF_ERROR) return ExtractFailure::Damaged;
    // Returns when the output is full or the inflater is stuck with bytes in hand; otherwise
    // another round goes on filling the same output.
    if (got > 0 && (inflater_.avail_out == 0 || status == Z_BUF_ERROR)) {
      crc_ = static_cast<std::uint32_t>(crc32_z(crc_, out, got));
      return ExtractFailure::None;
    }
    // The stored bytes ran out before the deflate stream ended.
    if (inflater_.avail_in == 0 && remaining_ == 0) return ExtractFailure::Damaged;
  }
}

}  // namespace velmo::platform
