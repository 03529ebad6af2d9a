// PostgreSQL says everything the way the baseline dialect does; this type names it.
#pragma once

#include "data/sqldriver/sql_dialect.h"

namespace velmo::sqldriver::postgres {

class PostgresDialect final : public SqlDialect {};

}  // namespace velmo::sqldriver::postgres
