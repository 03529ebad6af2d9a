// A MariaDB/MySQL connection through MariaDB Connector/C, with table opens, record locks and
// structure changes kept as the server's named locks of this connection.
#pragma once

#include <mysql.h>

#include <memory>
#include <string>

#include "data/sqldriver/engine.h"
#include "data/sqldriver/mariadb/dialect.h"

namespace velmo::sqldriver::mariadb {

struct ConnectionCloser {
  void operator()(MYSQL* conn) const noexcept { mysql_close(conn); }
};
using ConnectionHandle = std::unique_ptr<MYSQL, ConnectionCloser>;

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
  // Named locks belong to the whole server, so their names carry the database too.
  std::string lock_name(const std::string& table, const std::string& suffix) const;

  ConnectionHandle conn_;
  MariaDbDialect dialect_;
};

}  // namespace velmo::sqldriver::mariadb
