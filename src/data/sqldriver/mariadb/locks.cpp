// Table opens, record locks and structure changes as MariaDB named locks (GET_LOCK), which
// the server drops when the connection ends, however it ends.
//
// Named locks are exclusive only, so a shared open is built from them: every table has a
// gate (held for a moment while an open decides), an exclusive lock (held by an exclusive
// opener for as long as the table is open) and kSlots slot locks, one held by each shared
// opener. A shared open passes the gate, is refused while another connection holds the
// exclusive lock, and takes a free slot. An exclusive open passes the gate and is refused
// while any slot or the exclusive lock is held by another connection.
#include <string>

#include "data/sqldriver/mariadb/connection.h"
#include "data/sqldriver/names.h"

namespace velmo::sqldriver::mariadb {
namespace {

constexpr int kSlots = 64;
constexpr int kGateSeconds = 10;
constexpr int kDdlSeconds = 60;

std::string slot_suffix(int slot) { return "s" + std::to_string(slot); }

// "1" from GET_LOCK; "0" on a time-out; NULL on an error.
bool got(const Result& r, std::size_t column = 0) { return r.text(0, column) == "1"; }

}  // namespace

std::string Connection::lock_name(const std::string& table, const std::string& suffix) const {
  // 6 + 16 + 1 + suffix: well under the server's 64 characters.
  return "velmo_" + hex16(stable_hash(database() + "/" + table)) + "_" + suffix;
}

OpenLock Connection::try_open_lock(const std::string& table, OpenMode mode) {
  OpenLock out;
  const std::string gate = lock_name(table, "g");
  const std::string exclusive = lock_name(table, "x");
  if (!got(execute("SELECT GET_LOCK(?, " + std::to_string(kGateSeconds) + ")",
                   {Param::text(gate)}))) {
    out.failure = OpenFailure::Other;
    return out;
  }
  try {
    // One look at every lock of the table: who holds the exclusive lock and each slot.
    std::string sql = "SELECT CONNECTION_ID(), IS_USED_LOCK(?)";
    Params params{Param::text(exclusive)};
    for (int i = 0; i < kSlots; ++i) {
      sql += ", IS_USED_LOCK(?)";
      params.push_back(Param::text(lock_name(table, slot_suffix(i))));
    }
    const Result state = execute(sql, params);
    const std::string me = state.text(0, 0);
    auto held_by_other = [&](std::size_t column) {
      return !state.is_null(0, column) && state.text(0, column) != me;
    };

    std::string take;
    if (held_by_other(1)) {
      out.failure = mode == OpenMode::Shared ? OpenFailure::HeldExclusively : OpenFailure::InUse;
    } else if (mode == OpenMode::Exclusive) {
      for (int i = 0; i < kSlots && out.failure == OpenFailure::None; ++i)
        if (held_by_other(2 + static_cast<std::size_t>(i))) out.failure = OpenFailure::InUse;
      if (out.failure == OpenFailure::None) take = exclusive;
    } else {
      for (int i = 0; i < kSlots && take.empty(); ++i) {
        if (state.is_null(0, 2 + static_cast<std::size_t>(i))) {
          take = lock_name(table, slot_suffix(i));
          out.slot = i;
        }
      }
      if (take.empty()) out.failure = OpenFailure::Other;  // more shared openers than slots
    }

    if (take.empty()) {
      execute("SELECT RELEASE_LOCK(?)", {Param::text(gate)});
      return out;
    }
    const Result taken =
        execute("SELECT GET_LOCK(?, 0), RELEASE_LOCK(?)", {Param::text(take), Param::text(gate)});
    out.granted = got(taken);
    if (!out.granted) out.failure = OpenFailure::Other;
    return out;
  } catch (...) {
    try {
      execute("SELECT RELEASE_LOCK(?)", {Param::text(gate)});
    } catch (...) {
    }
    throw;
  }
}

void Connection::release_open_lock(const std::string& table, OpenMode mode, int slot) {
  const std::string name =
      mode == OpenMode::Exclusive ? lock_name(table, "x") : lock_name(table, slot_suffix(slot));
  execute("SELECT RELEASE_LOCK(?)", {Param::text(name)});
}

bool Connection::try_record_lock(const std::string& table, std::int64_t recno) {
  return got(execute("SELECT GET_LOCK(?, 0)",
                     {Param::text(lock_name(table, "r" + std::to_string(recno)))}));
}

void Connection::release_record_locks(const std::string& table,
                                      const std::vector<std::int64_t>& recnos) {
  // One statement per hundred records rather than one per record.
  constexpr std::size_t kBatch = 100;
  for (std::size_t start = 0; start < recnos.size(); start += kBatch) {
    std::string sql = "SELECT ";
    Params params;
    for (std::size_t i = start; i < recnos.size() && i < start + kBatch; ++i) {
      if (!params.empty()) sql += ", ";
      sql += "RELEASE_LOCK(?)";
      params.push_back(Param::text(lock_name(table, "r" + std::to_string(recnos[i]))));
    }
    execute(sql, params);
  }
}

void Connection::begin_ddl(const std::string& object) {
  const Result r = execute("SELECT GET_LOCK(?, " + std::to_string(kDdlSeconds) + ")",
                           {Param::text(lock_name(object, "d"))});
  if (!got(r)) {
    throw Error("MariaDB", "", Error::Category::Lock, "GET_LOCK",
                "another station is changing " + object + " for too long", true);
  }
}

void Connection::end_ddl(const std::string& object, bool) {
  execute("SELECT RELEASE_LOCK(?)", {Param::text(lock_name(object, "d"))});
}

}  // namespace velmo::sqldriver::mariadb
