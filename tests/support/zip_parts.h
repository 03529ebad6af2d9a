// Archives that Info-ZIP zip made, taken apart into their central-directory records and put
// together again, for the layouts zip never writes: records that point at one entry, names
// flagged as UTF-8, an entry damaged where its data lies. Records are found through the end
// record and the directory, never by searching the bytes, which encrypted data may hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::testing {

struct ZipParts {
  std::string entries;               // the local headers and data, up to the central directory
  std::vector<std::string> records;  // the central directory's records, in order
};

// The parts of `archive`, which has no archive comment; throws when it is not such an archive.
ZipParts zip_parts(const std::string& archive);
// The archive of `parts`: the entries, the records, and an end record that counts them.
std::string zip_from_parts(const ZipParts& parts);

// Where entry `index`'s local header begins, and its compressed data (an encryption header
// included).
std::uint32_t local_header_offset(const ZipParts& parts, std::size_t index);
std::size_t data_offset(const ZipParts& parts, std::size_t index);
std::uint32_t compressed_size(const ZipParts& parts, std::size_t index);
// Points `record` at the local header at `offset`.
void point_at(std::string& record, std::uint32_t offset);

// `archive` with the UTF-8 flag (general purpose bit 11) set on every entry, in its local
// header and its record alike, as tools that write UTF-8 names flag them.
std::string flag_names_as_utf8(const std::string& archive);

}  // namespace velmo::testing
