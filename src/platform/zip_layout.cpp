// Where the entries of a ZIP archive lie; see zip_layout.h. libzip tells each entry's sizes but
// not where its local header is, so the central directory is walked here for that alone, and
// held against what libzip read from it.
#include "platform/zip_layout.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmo::platform {
namespace {

// Records of the format (PKWARE APPNOTE): signatures and fixed sizes.
constexpr std::uint32_t kEndRecord = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64EndRecord = 0x06064b50;
constexpr std::uint32_t kDirectoryRecord = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kRecordSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kLongestComment = 0xFFFF;
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;
constexpr std::uint16_t kSaturated16 = 0xFFFF;

std::uint64_t little_endian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}
std::uint16_t u16(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(little_endian(bytes, 2));
}
std::uint32_t u32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(little_endian(bytes, 4));
}
std::uint64_t u64(const unsigned char* bytes) { return little_endian(bytes, 8); }

bool read_exactly(const ReadOnlyFile& file, std::uint64_t offset, unsigned char* out,
                  std::size_t count) {
  while (count > 0) {
    const auto got = file.read_at(offset, out, count);
    if (!got || *got == 0) return false;
    offset += *got;
    out += *got;
    count -= *got;
  }
  return true;
}

struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t entries = 0;
};

// The central directory that the end record at `end` describes; a saturated field sends the
// reader to the ZIP64 end record, which the locator just before it names.
std::optional<Directory> directory_at(const ReadOnlyFile& file, std::uint64_t end) {
  unsigned char record[kEndSize];
  if (!read_exactly(file, end, record, kEndSize) || u32(record) != kEndRecord) return std::nullopt;
  if (u16(record + 10) != kSaturated16 && u32(record + 12) != kSaturated32 &&
      u32(record + 16) != kSaturated32) {
    return Directory{u32(record + 16), u16(record + 10)};
  }
  unsigned char locator[kLocatorSize];
  if (end < kLocatorSize || !read_exactly(file, end - kLocatorSize, locator, kLocatorSize) ||
      u32(locator) != kZip64Locator) {
    return std::nullopt;
  }
  unsigned char zip64[kZip64EndSize];
  if (!read_exactly(file, u64(locator + 8), zip64, kZip64EndSize) ||
      u32(zip64) != kZip64EndRecord) {
    return std::nullopt;
  }
  return Directory{u64(zip64 + 48), u64(zip64 + 32)};
}

struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  EntryPlace place;
};

// The bytes of entry `index`, whose record is at `at` in the central directory; `at` moves on to
// the next record. None when the record is not the entry libzip read.
std::optional<Span> entry_span(const ReadOnlyFile& file, zip_t* archive, zip_uint64_t index,
                               std::uint64_t& at) {
  unsigned char record[kRecordSize];
  if (!read_exactly(file, at, record, kRecordSize) || u32(record) != kDirectoryRecord) {
    return std::nullopt;
  }
  const std::uint16_t name_length = u16(record + 28);
  const std::uint16_t extra_length = u16(record + 30);
  std::vector<unsigned char> extra(extra_length);
  if (!read_exactly(file, at + kRecordSize + name_length, extra.data(), extra.size())) {
    return std::nullopt;
  }
  at += kRecordSize + name_length + extra_length + u16(record + 32);

  // A saturated size or offset is in the ZIP64 extra field, in this order, each only when
  // saturated in the record.
  std::uint64_t compressed = u32(record + 20);
  std::uint64_t offset = u32(record + 42);
  if (compressed == kSaturated32 || offset == kSaturated32) {
    bool found = false;
    for (std::size_t block = 0; block + 4 <= extra.size() && !found;) {
      const std::size_t size = u16(&extra[block + 2]);
      const unsigned char* data = &extra[block + 4];
      if (u16(&extra[block]) == kZip64Extra && block + 4 + size <= extra.size()) {
        std::size_t next = 0;
        auto take = [&](std::uint64_t& value) {
          if (value != kSaturated32) return true;
          if (next + 8 > size) return false;
          value = u64(data + next);
          next += 8;
          return true;
        };
        std::uint64_t original = u32(record + 24);
        if (!take(original) || !take(compressed) || !take(offset)) return std::nullopt;
        found = true;
      }
      block += 4 + size;
    }
    if (!found) return std::nullopt;
  }

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_COMP_SIZE) == 0 ||
      stat.comp_size != compressed || compressed > file.size()) {
    return std::nullopt;
  }
  unsigned char local[kLocalSize];
  if (!read_exactly(file, offset, local, kLocalSize) || u32(local) != kLocalHeader) {
    return std::nullopt;
  }
  const std::uint64_t data = offset + kLocalSize + u16(local + 26) + u16(local + 28);
  return Span{offset, data + compressed, EntryPlace{data, compressed, u16(record + 12)}};
}

// The entries' places under the end record at `end` when they lie apart, an empty list when they
// do not; none when that record does not describe the directory libzip read.
std::optional<std::vector<EntryPlace>> apart_under(const ReadOnlyFile& file, zip_t* archive,
                                                   zip_uint64_t count, std::uint64_t end) {
  const auto directory = directory_at(file, end);
  if (!directory || directory->entries != count || directory->offset > end ||
      count > file.size() / kRecordSize) {
    return std::nullopt;
  }
  std::vector<Span> spans;
  spans.reserve(static_cast<std::size_t>(count) + 1);
  std::uint64_t at = directory->offset;
  for (zip_uint64_t index = 0; index < count; ++index) {
    const auto span = entry_span(file, archive, index, at);
    if (!span) return std::nullopt;
    spans.push_back(*span);
  }
  std::vector<EntryPlace> places;
  places.reserve(spans.size());
  for (const Span& span : spans) places.push_back(span.place);
  // The directory and the end records after it are no entry's.
  spans.push_back({directory->offset, file.size(), {}});
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].start < spans[i - 1].end) return std::vector<EntryPlace>{};
  }
  return places;
}

}  // namespace

std::optional<std::vector<EntryPlace>> entry_places(const ReadOnlyFile& file, zip_t* archive) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  const std::uint64_t size = file.size();
  if (count < 0 || size < kEndSize) return std::nullopt;
  // The end record is among the last bytes, before a comment of its own; read from the last
  // one back, as readers look for it.
  const std::uint64_t lowest =
      size > kEndSize + kLongestComment ? size - kEndSize - kLongestComment : 0;
  std::vector<unsigned char> tail(static_cast<std::size_t>(size - lowest));
  if (!read_exactly(file, lowest, tail.data(), tail.size())) return std::nullopt;
  for (std::size_t i = tail.size() - kEndSize + 1; i-- > 0;) {
    if (u32(&tail[i]) != kEndRecord) continue;
    if (auto places = apart_under(file, archive, static_cast<zip_uint64_t>(count), lowest + i)) {
      // An empty list of a directory with entries: two of them share bytes.
      if (places->size() != static_cast<std::size_t>(count)) return std::nullopt;
      return places;
    }
  }
  return std::nullopt;
}

}  // namespace velmo::platform
