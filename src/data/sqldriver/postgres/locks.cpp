// Table opens, record locks and structure changes as PostgreSQL advisory locks. Every key is
// the two-int4 form (hash of the table, n): n = 0 for opening the table, n = -1 for changing
// its structure, n = the record number for a record. The server drops a session's advisory
// locks when its connection ends, however it ends.
#include <algorithm>
#include <cstdint>
#include <string>

#include "data/sqldriver/names.h"
#include "data/sqldriver/postgres/connection.h"

namespace velmo::sqldriver::postgres {
namespace {

std::string table_key(const std::string& table) { return std::to_string(stable_hash32(table)); }

std::string record_key(std::int64_t recno) {
  return std::to_string(static_cast<std::int32_t>(recno));
}

}  // namespace

Statement PostgresEngine::open_lock_statement(const std::string& table, OpenMode mode) const {
  return {mode == OpenMode::Shared ? "SELECT pg_try_advisory_lock_shared(?::int4, 0)"
                                   : "SELECT pg_try_advisory_lock(?::int4, 0)",
          {Param::text(table_key(table))}};
}

OpenLock PostgresEngine::open_lock_outcome(const Result& r, OpenMode mode) const {
  OpenLock out;
  out.granted = !r.empty() && r.text(0, 0) == "t";
  if (!out.granted)
    out.failure =
        mode == OpenMode::Shared ? TableOpenFailure::HeldExclusively : TableOpenFailure::InUse;
  return out;
}

Statement PostgresEngine::release_open_lock_statement(const std::string& table, OpenMode mode,
                                                      int) const {
  return {mode == OpenMode::Shared ? "SELECT pg_advisory_unlock_shared(?::int4, 0)"
                                   : "SELECT pg_advisory_unlock(?::int4, 0)",
          {Param::text(table_key(table))}};
}

Statement PostgresEngine::record_lock_statement(const std::string& table,
                                                std::int64_t recno) const {
  return {"SELECT pg_try_advisory_lock(?::int4, ?::int4)",
          {Param::text(table_key(table)), Param::text(record_key(recno))}};
}

bool PostgresEngine::record_lock_outcome(const Result& r) const {
  return !r.empty() && r.text(0, 0) == "t";
}

std::vector<Statement> PostgresEngine::release_record_locks_statements(
    const std::string& table, const std::vector<std::int64_t>& recnos) const {
  if (recnos.empty()) return {};
  std::string array = "{";
  for (std::size_t i = 0; i < recnos.size(); ++i) {
    if (i) array += ",";
    array += record_key(recnos[i]);
  }
  array += "}";
  return {{"SELECT count(pg_advisory_unlock(?::int4, r)) FROM unnest(?::int4[]) AS r",
           {Param::text(table_key(table)), Param::text(array)}}};
}

std::vector<Result> PostgresEngine::begin_ddl(const std::string& object,
                                              const std::vector<Statement>& reads) {
  // The transaction, its lock and the reads in one round trip; a failure leaves no
  // transaction open behind it (the batch rolls a failed one back).
  std::vector<Statement> batch{
      {"BEGIN", {}},
      // A structure change may rewrite a whole table: its statements get the longer limit,
      // until the transaction ends.
      {"SELECT pg_advisory_xact_lock(?::int4, -1), set_config('statement_timeout', ?, true)",
       {Param::text(table_key(object)),
        Param::text(std::to_string(std::max<std::int64_t>(limits_.structure.count(), 1)) + "ms")}}};
  batch.insert(batch.end(), reads.begin(), reads.end());
  BatchResult r = execute_batch(batch);
  if (r.error) {
    if (PQtransactionStatus(conn_.get()) != PQTRANS_IDLE) {
      try {
        execute("ROLLBACK");
      } catch (...) {
      }
    }
    r.error->raise();
  }
  return {r.results.begin() + 2, r.results.end()};
}

std::vector<Statement> PostgresEngine::committed(Statement write) const {
  return {{"BEGIN", {}}, std::move(write), {"COMMIT", {}}};
}

std::vector<Statement> PostgresEngine::end_ddl_statements(const std::string&, bool commit) const {
  return {{commit ? "COMMIT" : "ROLLBACK", {}}};
}

}  // namespace velmo::sqldriver::postgres
