// MariaDB failures as the driver's Error.
#pragma once

#include <string>
#include <string_view>

#include "data/sqldriver/types.h"

namespace velmo::sqldriver::mariadb {

// The name the engine's errors and connections carry.
inline constexpr char kEngineName[] = "MariaDB";

Error::Category category_of(unsigned int error_number);
// What a connection refused with this error number comes to.
Refusal refusal_of(unsigned int error_number);
// Whether the connection is gone after this error.
bool breaks_connection(unsigned int error_number);
// The server's own error number in a refusal that the library reports as its own: an error the
// server sent before TLS was up (a full server answers the greeting with one) is wrapped, with
// its number, in a message of the library's. Otherwise `error_number` itself.
unsigned int server_error_in(unsigned int error_number, std::string_view message);
Error make_error(unsigned int error_number, std::string message, std::string_view statement);
// A connection the library could not make, with the number it reported and its message (the
// server's own number when the library wraps it).
Error refused_connection(unsigned int error_number, const std::string& message);

}  // namespace velmo::sqldriver::mariadb
