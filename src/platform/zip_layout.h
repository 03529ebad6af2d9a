// Where the entries of a ZIP archive lie in its file. libzip reads each entry from wherever its
// central-directory record points, so forty records may point at one entry and have it written
// forty times; an archive is taken only when every entry has bytes of its own, as Info-ZIP
// unzip requires, so that what an extraction writes is bounded by the archive's size.
#pragma once

#include <zip.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/open_file.h"

namespace velmo::platform {

// Where an entry's stored (compressed, perhaps encrypted) data lies, and what its central-directory
// record says of it beyond what libzip tells.
struct EntryPlace {
  std::uint64_t data = 0;        // offset of the first byte after the local header
  std::uint64_t compressed = 0;  // bytes stored, an encryption header included
  std::uint16_t dos_time = 0;    // the last write time as the record stores it
};

// The places of the entries of `archive`, read from `file`, by index, when no two entries share
// a byte and none shares one with the central directory; none otherwise. An entry's bytes run
// from its local header to the end of its compressed data. A directory that cannot be read as
// libzip read it (other entries, other sizes) counts as overlapping.
std::optional<std::vector<EntryPlace>> entry_places(const ReadOnlyFile& file, zip_t* archive);

}  // namespace velmo::platform
