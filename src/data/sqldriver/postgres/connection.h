// A PostgreSQL connection through libpq: statements with $n parameters, bytes as bytea, and
// advisory locks for table opens, record locks and structure changes.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>

#include "data/sqldriver/engine.h"
#include "data/sqldriver/postgres/dialect.h"

namespace velmo::sqldriver::postgres {

struct ConnectionCloser {
  void operator()(PGconn* conn) const noexcept { PQfinish(conn); }
};
using ConnectionHandle = std::unique_ptr<PGconn, ConnectionCloser>;

// The layer's "?" placeholders as $1, $2, ...; quoted text and identifiers are left alone.
std::string numbered_placeholders(std::string_view sql);

class Connection final : public Engine {
 public:
  Connection(ConnectionHandle handle, std::string database);

  const SqlDialect& dialect() const override { return dialect_; }
  Result execute(std::string_view sql, const Params& params = {}) override;

  OpenLock try_open_lock(const std::string& table, OpenMode mode) override;
  void release_open_lock(const std::string& table, OpenMode mode, int slot) override;
  bool try_record_lock(const std::string& table, std::int64_t recno) override;
  void release_record_locks(const std::string& table,
                            const std::vector<std::int64_t>& recnos) override;
  void begin_ddl(const std::string& object) override;
  void end_ddl(const std::string& object, bool commit) override;

 private:
  ConnectionHandle conn_;
  PostgresDialect dialect_;
};

}  // namespace velmo::sqldriver::postgres
