// Connecting to MariaDB/MySQL through Connector/C. The layer calls this alone; the client
// library's headers stay behind it.
#pragma once

#include <memory>

#include "data/sqldriver/types.h"

namespace velmo::sqldriver {
class Engine;
}

namespace velmo::sqldriver::mariadb {

// Connect or throw Error (category Connection) with the server's message.
std::unique_ptr<Engine> connect(const ConnectParams& params);

}  // namespace velmo::sqldriver::mariadb
