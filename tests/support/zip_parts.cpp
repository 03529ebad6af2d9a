// Archives taken apart and put together again; see zip_parts.h.
#include "support/zip_parts.h"

#include <stdexcept>

namespace velmo::testing {
namespace {

// The fixed parts of the end record, a directory record and a local header.
enum : std::size_t { kEndSize = 22, kRecordSize = 46, kLocalSize = 30 };
constexpr std::uint16_t kUtf8Flag = 0x0800;  // general purpose bit 11

// ZIP numbers are stored lowest byte first, so the loop starts from the last byte: 50 4B 05 06
// reads as 0x06054b50. The value holds at most four bytes, and a field reaching past the end
// throws.
std::uint32_t get(const std::string& bytes, std::size_t at, int count) {
  if (at + static_cast<std::size_t>(count) > bytes.size()) throw std::out_of_range("zip field");
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Overwrites bytes in place, so the string must already reach at + count; bits above the field's
// width are dropped.
void put(std::string& bytes, std::size_t at, int count, std::uint32_t value) {
  for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

ZipParts zip_parts(const std::string& archive) {
  if (archive.size() < kEndSize) throw std::invalid_argument("no end record");
  // The end record is expected in the very last 22 bytes, so an archive with a trailing comment is
  // refused.
  const std::size_t end = archive.size() - kEndSize;
  if (get(archive, end, 4) != 0x06054b50) throw std::invalid_argument("no end record");
  const std::size_t count = get(archive, end + 10, 2);
  const std::size_t directory = get(archive, end + 16, 4);
  ZipParts parts{archive.substr(0, directory), {}};
  std::size_t at = directory;
  for (std::size_t i = 0; i < count; ++i) {
    if (get(archive, at, 4) != 0x02014b50) throw std::invalid_argument("no directory record");
    // Name, extra field and comment follow the fixed part: a 9-byte name with neither of the
    // others gives 46 + 9 = 55 bytes.
    const std::size_t length = kRecordSize + get(archive, at + 28, 2) + get(archive, at + 30, 2) +
                               get(archive, at + 32, 2);
    parts.records.push_back(archive.substr(at, length));
    at += length;
  }
  return parts;
}

std::string zip_from_parts(const ZipParts& parts) {
  std::string archive = parts.entries;
  std::size_t directory_size = 0;
  for (const auto& record : parts.records) {
    archive += record;
    directory_size += record.size();
  }
  // Fields not written below stay zero, among them the disk numbers and the comment length.
  // Offsets inside the records are copied as they are, so a test that moves entries must correct
  // them with point_at.
  std::string end(kEndSize, '\0');
  put(end, 0, 4, 0x06054b50);
  put(end, 8, 2, static_cast<std::uint32_t>(parts.records.size()));
  put(end, 10, 2, static_cast<std::uint32_t>(parts.records.size()));
  put(end, 12, 4, static_cast<std::uint32_t>(directory_size));
  put(end, 16, 4, static_cast<std::uint32_t>(parts.entries.size()));
  return archive + end;
}

std::uint32_t local_header_offset(const ZipParts& parts, std::size_t index) {
  return get(parts.records.at(index), 42, 4);
}

// The lengths come from the local header because its extra field may differ in size from the
// directory's. A header at 0 with a 5-byte name and 28 extra bytes puts the data at 63.
std::size_t data_offset(const ZipParts& parts, std::size_t index) {
  const std::size_t header = local_header_offset(parts, index);
  return header + kLocalSize + get(parts.entries, header + 26, 2) +
         get(parts.entries, header + 28, 2);
}

// Read from the directory, since a local header may hold zero here when the sizes follow the data.
std::uint32_t compressed_size(const ZipParts& parts, std::size_t index) {
  return get(parts.records.at(index), 20, 4);
}

void point_at(std::string& record, std::uint32_t offset) { put(record, 42, 4, offset); }

std::string flag_names_as_utf8(const std::string& archive) {
  ZipParts parts = zip_parts(archive);
  for (std::size_t i = 0; i < parts.records.size(); ++i) {
    const std::size_t header = local_header_offset(parts, i);
    // The flag is set in the local header and in the directory record, as readers may consult
    // either. Names are not converted and no byte moves, so the offsets stay valid.
    put(parts.entries, header + 6, 2, get(parts.entries, header + 6, 2) | kUtf8Flag);
    put(parts.records[i], 8, 2, get(parts.records[i], 8, 2) | kUtf8Flag);
  }
  return zip_from_parts(parts);
}

}  // namespace velmo::testing
