// Table opens, record locks and structure changes as MariaDB named locks (GET_LOCK), which
// the server drops when the connection ends, however it ends.
//
// Named locks are exclusive only, so a shared open is built from them: every table has a
// gate (held for a moment while an open decides), an exclusive lock (held by an exclusive
// opener for as long as the table is open) and kSlots slot locks, one held by each shared
// opener. A shared open passes the gate, is refused while another connection holds the
// exclusive lock, and takes a free slot. An exclusive open passes the gate and is refused
// while any slot or the exclusive lock is held by another connection.
#include <algorithm>
#include <cstdint>
#include <string>

#include "data/sqldriver/mariadb/connection.h"
#include "data/sqldriver/mariadb/error.h"
#include "data/sqldriver/names.h"

namespace velmo::sqldriver::mariadb {
namespace {

constexpr int kSlots = 64;
constexpr int kGateSeconds = 10;

// What the open statement gives back when it takes no lock; a taken lock gives its slot
// (0 for the exclusive lock).
constexpr int kExclusiveHeld = -1;  // another connection holds the exclusive lock
constexpr int kSlotHeld = -2;       // another connection holds a slot (exclusive open refused)
constexpr int kTakeFailed = -3;     // gate not passed, no free slot, or the lock not granted

std::string slot_suffix(int slot) { return "s" + std::to_string(slot); }

// "1" from GET_LOCK; "0" on a time-out; NULL on an error.
bool got(const Result& r, std::size_t column = 0) { return r.text(0, column) == "1"; }

}  // namespace

std::string MariadbEngine::lock_name(const std::string& table, const std::string& suffix) const {
  // 6 + 16 + 1 + suffix: well under the server's 64 characters.
  return "velmo_" + hex16(stable_hash(database() + "/" + table)) + "_" + suffix;
}

Statement MariadbEngine::open_lock_statement(const std::string& table, OpenMode mode) const {
  // One statement: pass the gate, look at the locks, take one, leave the gate. The order is
  // that of IF and CASE, which decide their condition before they evaluate a branch.
  std::string sql;
  Params params;
  auto name = [&](const std::string& lock) {
    params.push_back(Param::text(lock));
    return std::string("?");
  };
  const std::string gate = lock_name(table, "g");
  const std::string exclusive = lock_name(table, "x");
  auto leaving_gate = [&](int code) {
    const std::string c = std::to_string(code);
    return "IF(RELEASE_LOCK(" + name(gate) + ") IS NULL, " + c + ", " + c + ")";
  };
  auto taking = [&](const std::string& lock, int code) {
    std::string out = "IF(GET_LOCK(" + name(lock) + ", 0) = 1, ";
    out += leaving_gate(code) + ", ";
    return out + leaving_gate(kTakeFailed) + ")";
  };
  auto held_by_other = [&](const std::string& lock) {
    return "IFNULL(IS_USED_LOCK(" + name(lock) + "), CONNECTION_ID()) <> CONNECTION_ID()";
  };

  sql = "SELECT IF(GET_LOCK(" + name(gate) + ", " + std::to_string(kGateSeconds) + ") = 1, IF(";
  sql += held_by_other(exclusive) + ", ";
  sql += leaving_gate(kExclusiveHeld) + ", ";
  if (mode == OpenMode::Exclusive) {
    sql += "IF(";
    for (int i = 0; i < kSlots; ++i) {
      if (i) sql += " OR ";
      sql += held_by_other(lock_name(table, slot_suffix(i)));
    }
    sql += ", " + leaving_gate(kSlotHeld) + ", ";
    sql += taking(exclusive, 0) + ")";
  } else {
    sql += "CASE";
    for (int i = 0; i < kSlots; ++i) {
      const std::string slot = lock_name(table, slot_suffix(i));
      sql += " WHEN IS_FREE_LOCK(" + name(slot) + ") = 1 THEN ";
      sql += taking(slot, i);
    }
    // More shared openers than slots.
    sql += " ELSE " + leaving_gate(kTakeFailed) + " END";
  }
  sql += "), " + std::to_string(kTakeFailed) + ")";
  return {sql, params};
}

OpenLock MariadbEngine::open_lock_outcome(const Result& r, OpenMode mode) const {
  OpenLock out;
  const std::int64_t code = r.empty() || r.is_null(0, 0) ? kTakeFailed : r.integer(0, 0);
  if (code >= 0) {
    out.granted = true;
    out.slot = mode == OpenMode::Shared ? static_cast<int>(code) : 0;
  } else if (code == kExclusiveHeld && mode == OpenMode::Shared) {
    out.failure = TableOpenFailure::HeldExclusively;
  } else if (code == kExclusiveHeld || code == kSlotHeld) {
    out.failure = TableOpenFailure::InUse;
  } else {
    out.failure = TableOpenFailure::Other;
  }
  return out;
}

void MariadbEngine::after_failed_open_lock(const std::string& table) {
  // The statement may have stopped with the gate taken.
  try {
    execute("SELECT RELEASE_LOCK(?)", {Param::text(lock_name(table, "g"))});
  } catch (...) {
  }
}

Statement MariadbEngine::release_open_lock_statement(const std::string& table, OpenMode mode,
                                                     int slot) const {
  const std::string name =
      mode == OpenMode::Exclusive ? lock_name(table, "x") : lock_name(table, slot_suffix(slot));
  return {"SELECT RELEASE_LOCK(?)", {Param::text(name)}};
}

Statement MariadbEngine::record_lock_statement(const std::string& table, std::int64_t recno) const {
  return {"SELECT GET_LOCK(?, 0)", {Param::text(lock_name(table, "r" + std::to_string(recno)))}};
}

bool MariadbEngine::record_lock_outcome(const Result& r) const {
  if (!r.empty() && (r.text(0, 0) == "1" || r.text(0, 0) == "0")) return got(r);
  // NULL: the server did not take the lock at all (the session killed, the server stopping),
  // which is not another station holding the record.
  Error(kEngineName, "", Error::Category::Other, "GET_LOCK",
        "the server gave no answer to a record lock", true)
      .raise();
}

std::vector<Statement> MariadbEngine::release_record_locks_statements(
    const std::string& table, const std::vector<std::int64_t>& recnos) const {
  // One statement per hundred records rather than one per record.
  constexpr std::size_t kBatch = 100;
  std::vector<Statement> out;
  for (std::size_t start = 0; start < recnos.size(); start += kBatch) {
    Statement s{"SELECT ", {}};
    for (std::size_t i = start; i < recnos.size() && i < start + kBatch; ++i) {
      if (!s.params.empty()) s.sql += ", ";
      s.sql += "RELEASE_LOCK(?)";
      s.params.push_back(Param::text(lock_name(table, "r" + std::to_string(recnos[i]))));
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<Result> MariadbEngine::begin_ddl(const std::string& object,
                                             const std::vector<Statement>& reads) {
  // Waited for no longer than any other lock the server waits for.
  const auto seconds = std::max<std::int64_t>(limits().lock.count() / 1000, 1);
  std::vector<Statement> batch{{"SELECT GET_LOCK(?, " + std::to_string(seconds) + ")",
                                {Param::text(lock_name(object, "d"))}}};
  batch.insert(batch.end(), reads.begin(), reads.end());
  BatchResult all = execute_batch(batch);
  if (!all.ran(0)) all.error->raise();
  const Result& r = all.results[0];
  if (r.empty() || !got(r)) {
    Error(kEngineName, "", Error::Category::Lock, "GET_LOCK",
          "another station is changing " + object + " for too long", true)
        .raise();
  }
  if (all.error) {
    try {
      execute("SELECT RELEASE_LOCK(?)", {Param::text(lock_name(object, "d"))});
    } catch (...) {
    }
    all.error->raise();
  }
  return {all.results.begin() + 1, all.results.end()};
}

std::vector<Statement> MariadbEngine::end_ddl_statements(const std::string& object, bool) const {
  return {{"SELECT RELEASE_LOCK(?)", {Param::text(lock_name(object, "d"))}}};
}

}  // namespace velmo::sqldriver::mariadb
