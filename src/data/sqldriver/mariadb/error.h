// MariaDB failures as the driver's one error type.
#pragma once

#include <string>
#include <string_view>

#include "data/sqldriver/types.h"

namespace velmo::sqldriver::mariadb {

Error::Category category_of(unsigned int error_number);
// Whether the connection is gone after this error.
bool breaks_connection(unsigned int error_number);
Error make_error(unsigned int error_number, std::string message, std::string_view statement);

}  // namespace velmo::sqldriver::mariadb
