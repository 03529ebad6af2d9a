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
  Connection(ConnectionHandle handle, std::string database, Limits limits);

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

  // Statements for the start of the session, sent in front of its first batch rather than
  // in a round trip of their own.
  void set_up_with(std::vector<Statement> statements) { setup_ = std::move(statements); }

 private:
  // Named locks belong to the whole server, so their names carry the database too.
  std::string lock_name(const std::string& table, const std::string& suffix) const;

  ConnectionHandle conn_;
  MariaDbDialect dialect_;
  std::vector<Statement> setup_;
  Limits limits_;
};

}  // namespace velmo::sqldriver::mariadb
