// The waiting for a key that the full-screen back ends share: the deadline of a timed wait, a
// stop signal read as Esc, and giving up on input that keeps failing. Each back end brings its
// one wait for input.
#pragma once

#include <functional>
#include <optional>

#include "console/keys.h"

namespace velmo::console {

// One wait of a back end for input, of at most the given time (none: without limit): a key,
// or none when the time ran out, what came was no key, or the read failed. The back end counts
// its reads that failed in a row in the `failed_reads` given to wait_for_key.
using WaitOnce = std::function<std::optional<Key>(std::optional<Millis>)>;

// The next key within `limit` (none: without limit); none when the time runs out. A stop
// signal ends any wait as Esc, so that no wait holds up what the run has to finish; and so
// does input that keeps failing, which has lost its terminal, as at the end of a plain input,
// rather than spin.
std::optional<Key> wait_for_key(Clock& clock, std::optional<Millis> limit, const int& failed_reads,
                                const WaitOnce& wait_once);

}  // namespace velmo::console
