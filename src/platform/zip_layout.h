// Where the entries of a ZIP archive lie in its file. libzip reads each entry from wherever its
// central-directory record points, so forty records may point at one entry and have it written
// forty times; an archive is taken only when every entry has bytes of its own, as Info-ZIP
// unzip requires, so that what an extraction writes is bounded by the archive's size.
#pragma once

#include <zip.h>

#include "platform/open_file.h"

namespace velmo::platform {

// Whether no two entries of `archive`, read from `file`, share a byte, and none shares one with
// the central directory. An entry's bytes run from its local header to the end of its
// compressed data. A directory that cannot be read as libzip read it (other entries, other
// sizes) counts as overlapping.
bool entries_apart(const ReadOnlyFile& file, zip_t* archive);

}  // namespace velmo::platform
