// PGresult ownership and its conversion to the driver's Result.
#pragma once

#include <libpq-fe.h>

#include <memory>

#include "data/sqldriver/engine.h"

namespace velmo::sqldriver::postgres {

struct ResultDeleter {
  void operator()(PGresult* result) const noexcept { PQclear(result); }
};
using ResultHandle = std::unique_ptr<PGresult, ResultDeleter>;

// Every value as bytes: bytea columns are decoded from their hex text form.
Result to_result(const PGresult* result);

}  // namespace velmo::sqldriver::postgres
