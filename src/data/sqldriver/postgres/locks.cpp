// Table opens, record locks and structure changes as PostgreSQL advisory locks. Every key is
// the two-int4 form (hash of the table, n): n = 0 for opening the table, n = -1 for changing
// its structure, n = the record number for a record. The server drops a session's advisory
// locks when its connection ends, however it ends.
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

OpenLock Connection::try_open_lock(const std::string& table, OpenMode mode) {
  const bool shared = mode == OpenMode::Shared;
  const Result r = execute(shared ? "SELECT pg_try_advisory_lock_shared(?::int4, 0)"
                                  : "SELECT pg_try_advisory_lock(?::int4, 0)",
                           {Param::text(table_key(table))});
  OpenLock out;
  out.granted = r.text(0, 0) == "t";
  if (!out.granted) out.failure = shared ? OpenFailure::HeldExclusively : OpenFailure::InUse;
  return out;
}

void Connection::release_open_lock(const std::string& table, OpenMode mode, int) {
  execute(mode == OpenMode::Shared ? "SELECT pg_advisory_unlock_shared(?::int4, 0)"
                                   : "SELECT pg_advisory_unlock(?::int4, 0)",
          {Param::text(table_key(table))});
}

bool Connection::try_record_lock(const std::string& table, std::int64_t recno) {
  const Result r = execute("SELECT pg_try_advisory_lock(?::int4, ?::int4)",
                           {Param::text(table_key(table)), Param::text(record_key(recno))});
  return r.text(0, 0) == "t";
}

void Connection::release_record_locks(const std::string& table,
                                      const std::vector<std::int64_t>& recnos) {
  if (recnos.empty()) return;
  std::string array = "{";
  for (std::size_t i = 0; i < recnos.size(); ++i) {
    if (i) array += ",";
    array += record_key(recnos[i]);
  }
  array += "}";
  execute("SELECT count(pg_advisory_unlock(?::int4, r)) FROM unnest(?::int4[]) AS r",
          {Param::text(table_key(table)), Param::text(array)});
}

void Connection::begin_ddl(const std::string& object) {
  execute("BEGIN");
  try {
    execute("SELECT pg_advisory_xact_lock(?::int4, -1)", {Param::text(table_key(object))});
  } catch (...) {
    try {
      execute("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
}

void Connection::end_ddl(const std::string&, bool commit) {
  execute(commit ? "COMMIT" : "ROLLBACK");
}

}  // namespace velmo::sqldriver::postgres
