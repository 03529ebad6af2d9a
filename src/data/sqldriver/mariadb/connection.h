// A MariaDB/MySQL connection through MariaDB Connector/C, with table opens, record locks and
// structure changes kept as the server's named locks of this connection.
#pragma once

#include <mysql.h>

#include <memory>
#include <string>

#include "data/sqldriver/engine.h"
#include "data/sqldriver/mariadb/dialect.h"
#include "data/sqldriver/mariadb/server_version.h"

namespace velmo::sqldriver::mariadb {

struct ConnectionCloser {
  void operator()(MYSQL* conn) const noexcept { mysql_close(conn); }
};
using ConnectionHandle = std::unique_ptr<MYSQL, ConnectionCloser>;

class MariadbEngine final : public Engine {
 public:
  MariadbEngine(ConnectionHandle handle, std::string database, Limits limits, ServerVersion server);

  const Limits& limits() const { return limits_; }

  const SqlDialect& dialect() const override { return dialect_; }
  BatchResult execute_batch(const std::vector<Statement>& statements) override;

  Statement open_lock_statement(const std::string& table, OpenMode mode) const override;
  OpenLock open_lock_outcome(const Result& result, OpenMode mode) const override;
  void after_failed_open_lock(const std::string& table) override;
  Statement release_open_lock_statement(const std::string& table, OpenMode mode,
                                        int slot) const override;
  Statement record_lock_statement(const std::string& table, std::int64_t recno) const override;
  bool record_lock_outcome(const Result& result) const override;
  std::vector<Statement> release_record_locks_statements(
      const std::string& table, const std::vector<std::int64_t>& recnos) const override;
  std::vector<Result> begin_ddl(const std::string& object,
                                const std::vector<Statement>& reads) override;
  std::vector<Statement> end_ddl_statements(const std::string& object, bool commit) const override;

  const ServerVersion& server() const { return server_; }

 private:
  // Named locks belong to the whole server, so their names carry the database too.
  std::string lock_name(const std::string& table, const std::string& suffix) const;

  ConnectionHandle conn_;
  MariaDbDialect dialect_;
  Limits limits_;
  ServerVersion server_;
  // The session's own settings, and the raise of its statement limit for a structure change
  // (none where the limit cuts reads only).
  Statement session_, structure_limit_;
  // Statements sent in front of the next batch rather than in a round trip of their own: the
  // session's settings, at its start and after a batch that changed them stopped short.
  std::vector<Statement> setup_;
};

}  // namespace velmo::sqldriver::mariadb
