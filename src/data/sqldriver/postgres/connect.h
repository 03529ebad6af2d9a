// Connecting to PostgreSQL through libpq. The layer calls this alone; the client
// library's headers stay behind it.
#pragma once

#include <memory>

#include "data/sqldriver/types.h"

namespace velmo::sqldriver {
class Engine;
}

namespace velmo::sqldriver::postgres {

// Connect or throw Error (category Connection) with the server's message.
std::unique_ptr<Engine> connect(const ConnectParams& params);

}  // namespace velmo::sqldriver::postgres
