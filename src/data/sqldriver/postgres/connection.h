// A PostgreSQL connection through libpq: statements with $n parameters, bytes as bytea, and
// advisory locks for table opens, record locks and structure changes.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>

#include "data/sqldriver/engine.h"
#include "data/sqldriver/postgres/dialect.h"
#include "data/sqldriver/postgres/result.h"

namespace velmo::sqldriver::postgres {

struct ConnectionCloser {
  void operator()(PGconn* conn) const noexcept { PQfinish(conn); }
};
using ConnectionHandle = std::unique_ptr<PGconn, ConnectionCloser>;

// The layer's "?" placeholders as $1, $2, ...; quoted text and identifiers are left alone.
std::string numbered_placeholders(std::string_view sql);

class PostgresEngine final : public Engine {
 public:
  PostgresEngine(ConnectionHandle handle, std::string database, Limits limits);

  const SqlDialect& dialect() const override { return dialect_; }
  BatchResult execute_batch(const std::vector<Statement>& statements) override;

  Statement open_lock_statement(const std::string& table, OpenMode mode) const override;
  OpenLock open_lock_outcome(const Result& result, OpenMode mode) const override;
  Statement release_open_lock_statement(const std::string& table, OpenMode mode,
                                        int slot) const override;
  Statement record_lock_statement(const std::string& table, std::int64_t recno) const override;
  bool record_lock_outcome(const Result& result) const override;
  std::vector<Statement> release_record_locks_statements(
      const std::string& table, const std::vector<std::int64_t>& recnos) const override;
  std::vector<Statement> committed(Statement write) const override;
  std::vector<Result> begin_ddl(const std::string& object,
                                const std::vector<Statement>& reads) override;
  std::vector<Statement> end_ddl_statements(const std::string& object, bool commit) const override;

 private:
  // Sends one statement in the extended protocol; false when libpq refused it.
  bool send(const Statement& statement);
  // The socket waited for, at most the answer limit; false when the server stayed silent,
  // which gives the connection up.
  bool wait(bool read, bool write);
  // What is queued, sent; false when the server stayed silent.
  bool flush();
  // The next result (null at the end of a statement's results); false when the server stayed
  // silent.
  bool next_result(ResultHandle& result);
  Error no_answer(std::string_view statement) const;
  // No results, and the server given up at `statement`.
  BatchResult gave_up(std::string_view statement) const;
  BatchResult execute_single(const Statement& statement);
  BatchResult execute_pipeline(const std::vector<Statement>& statements);

  ConnectionHandle conn_;
  PostgresDialect dialect_;
  Limits limits_;
  bool silent_ = false;
};

}  // namespace velmo::sqldriver::postgres
