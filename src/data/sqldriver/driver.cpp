// The record-table layer: connections, what exists in the database, opening and closing
// tables under aliases.
#include "data/sqldriver/driver.h"

#include <algorithm>
#include <map>
#include <optional>

#include "data/sqldriver/connection_string.h"
#include "data/sqldriver/mariadb/connect.h"
#include "data/sqldriver/names.h"
#include "data/sqldriver/open_table.h"
#include "data/sqldriver/postgres/connect.h"
#include "data/sqldriver/sql_log.h"
#include "data/sqldriver/tag_registry.h"
#include "data/sqldriver/tls.h"
#include "data/sqldriver/values.h"

namespace velmo::sqldriver {
namespace {

// An empty hook takes the engine's hook away. Otherwise the lambda keeps its own copy of the hook
// and hands on the SQL texts without their parameters.
void hook_engine(Engine& engine,
                 const std::function<void(std::uint64_t, const std::vector<std::string>&)>& hook) {
  if (!hook) {
    engine.set_round_trip_hook({});
    return;
  }
  engine.set_round_trip_hook([hook](std::uint64_t n, const std::vector<Statement>& statements) {
    std::vector<std::string> sql;
    for (const auto& s : statements) sql.push_back(s.sql);
    hook(n, sql);
  });
}

// The one round trip of an open: the lock, then under it the structure (a station that changed
// it and let the table go has its change seen here), and what the caller will look at next.
// The reads run whether the lock is granted or not; they are only used when it is. A read's
// place is 0 when it is not in the batch.
struct OpenBatch {
  std::vector<Statement> statements;
  std::size_t earlier_at = 0, records_at = 0, tags_at = 0;
};

OpenBatch open_batch(const Engine& engine, const std::string& table, OpenMode mode, OpenReads reads,
                     bool looks_for_earlier) {
  OpenBatch batch;
  batch.statements = {engine.open_lock_statement(table, mode), structure_statement(engine, table)};
  auto add = [&](std::size_t& at, Statement statement) {
    at = batch.statements.size();
    batch.statements.push_back(std::move(statement));
  };
  // The connection's first open also looks for counters of the earlier form, which never
  // fails: one start moves a database made by an earlier version over whole.
  if (looks_for_earlier) add(batch.earlier_at, {engine.dialect().earlier_counters_query(), {}});
  if (reads.first_records) add(batch.records_at, first_window_statement(engine, table));
  // Last, since it fails on a database that has no tags yet.
  if (reads.tags) add(batch.tags_at, tags_statement(engine.dialect(), table));
  return batch;
}

// What the open read along, into the table it opened; the failure of a read it asked for is
// thrown.
void take_reads(OpenTable& t, const BatchResult& r, const OpenBatch& batch) {
  t.unread = true;
  if (batch.records_at != 0) {
    if (!r.ran(batch.records_at)) r.error->raise();
    t.page = rows_by_name(t.fields, r.results[batch.records_at]);
    t.position = 0;
    t.at_end = t.page.empty();
    t.from_start = true;
    t.unread = false;
  }
  if (batch.tags_at != 0) {
    if (r.ran(batch.tags_at))
      t.known_tags = tags_from(r.results[batch.tags_at]);
    else if (r.error->category() == Error::Category::NotFound)
      t.known_tags.emplace();  // the driver's tables are not there yet: no tags
    else
      r.error->raise();
  }
}

}  // namespace

// log_ is made from log_file_, so log_file_ has to stay declared before it in the class.
Driver::Driver(std::filesystem::path log_file)
    : log_file_(std::move(log_file)), log_(std::make_unique<SqlLog>(log_file_)) {}

// Closing runs in the body, while the connections and the log still exist; the members go only
// afterwards.
Driver::~Driver() {
  try {
    close_all();
  } catch (...) {
    // Already in the log; a destructor must not throw.
  }
}

void Driver::report(std::string_view operation, std::string_view table,
                    std::string_view message) const {
  log_->write(operation, table, message);
}

DriverConnection& Driver::connection(int conn) {
  const std::size_t index = conn == 0 ? 0 : static_cast<std::size_t>(conn - 1);
  if (conn < 0 || index >= connections_.size())
    throw driver_error(Error::Category::Connection, "no connection " + std::to_string(conn));
  return *connections_[index];
}

// For calls that need a table: throws instead of giving back a null pointer.
OpenTable& Driver::current() {
  if (!current_) throw driver_error(Error::Category::NotFound, "no table is current");
  return *current_;
}

int Driver::add_connection(int type_code, std::string_view connection_string) {
  last_refusal_ = Refusal::Configuration;
  std::string problem;
  auto params = parse_connection_string(connection_string, problem);
  if (!params) {
    // The string itself may hold the password in a malformed pair; it is never quoted.
    report("add_connection", "", problem);
    return -1;
  }
  log_->add_secret(params->password);
  params->limits = limits_;
  params->tls = tls_;
  const std::string where =
      "host=" + params->host + " db=" + params->database + " user=" + params->user;
  if (type_code != kPostgreSQL && type_code != kMySQL) {
    report("add_connection", "", where + ": unknown database type " + std::to_string(type_code));
    return -1;
  }
  try {
    auto engine = type_code == kPostgreSQL ? postgres::connect(*params) : mariadb::connect(*params);
    auto c = std::make_unique<DriverConnection>();
    c->engine = std::move(engine);
    c->type_code = type_code;
    if (round_trip_hook_) hook_engine(*c->engine, round_trip_hook_);
    connections_.push_back(std::move(c));
    last_refusal_ = Refusal::None;
    return static_cast<int>(connections_.size());
  } catch (const Error& e) {
    last_refusal_ = sort_refusal(e);
    report("add_connection", "",
           where + ": " + explain_connect_failure(tls_, params->host, e.what()));
    return -1;
  }
}

bool Driver::table_exists(std::string_view table, int conn) {
  const auto name = table_name(table);
  if (!name) return false;  // no table can have such a name
  return reported("table_exists", *name, [&] {
    Engine& engine = *connection(conn).engine;
    return !engine.execute(engine.dialect().table_exists_query(), {Param::text(*name)}).empty();
  });
}

bool Driver::index_exists(std::string_view bag, int conn) {
  const auto name = table_name(bag);
  if (!name) return false;
  return reported("index_exists", *name, [&] {
    Engine& engine = *connection(conn).engine;
    const Statement query = bag_exists_statement(engine.dialect(), *name);
    return !own_tables_query(engine, query.sql, query.params).empty();
  });
}

// The bags are asked only when no table has the name.
bool Driver::name_exists(std::string_view name, int conn) {
  return table_exists(name, conn) || index_exists(name, conn);
}

std::vector<std::string> Driver::list_indexes(std::string_view table, int conn) {
  const auto name = table_name(table);
  if (!name) return {};
  return reported("list_indexes", *name, [&] {
    Engine& engine = *connection(conn).engine;
    // An open of the table that read its tags has the answer.
    for (const auto& [alias, t] : tables_) {
      if (t->engine != &engine || t->table != *name || !t->known_tags) continue;
      std::vector<std::string> out;
      for (const auto& tag : *t->known_tags) out.push_back(tag.tag);
      std::sort(out.begin(), out.end());
      return out;
    }
    const Statement query = tag_names_statement(engine.dialect(), *name);
    const Result r = own_tables_query(engine, query.sql, query.params);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < r.rows.size(); ++i) out.push_back(r.text(i, 0));
    return out;
  });
}

OpenResult Driver::open(std::string_view table, std::string_view alias, OpenMode mode, int conn,
                        OpenReads reads) {
  const auto name = table_name(table);
  const auto alias_key = alias_name(alias);
  if (!name || !alias_key) {
    report("open", table, "not a valid table or alias name: \"" + std::string(alias) + "\"");
    return {TableOpenFailure::Other};
  }
  if (is_open(*alias_key)) {
    try {
      close(*alias_key);  // the alias is free afterwards even when its last write failed
    } catch (const Error&) {
    }
  }

  auto t = std::make_unique<OpenTable>();
  t->alias = *alias_key;
  t->table = *name;
  t->mode = mode;
  try {
    DriverConnection& c = connection(conn);
    t->engine = c.engine.get();
    Engine& engine = *t->engine;
    const bool looks_for_earlier =
        !c.earlier_counters_looked_for && !engine.dialect().earlier_counters_query().empty();
    const OpenBatch batch = open_batch(engine, t->table, mode, reads, looks_for_earlier);
    BatchResult r = engine.execute_batch(batch.statements);
    if (!r.ran(0)) {
      engine.after_failed_open_lock(t->table);
      r.error->raise();
    }
    const OpenLock lock = engine.open_lock_outcome(r.results[0], mode);
    if (!lock.granted) {
      const TableOpenFailure failure =
          lock.failure == TableOpenFailure::None ? TableOpenFailure::Other : lock.failure;
      if (failure == TableOpenFailure::Other)
        report("open", t->table, "the server's table locks could not be taken");
      return {failure};
    }
    OpenLockGuard held(*t->engine, t->table, mode, lock.slot);
    t->lock_slot = lock.slot;
    // A missing table gives no fields, or the error of a table not found.
    if (r.ran(1))
      t->fields = structure_from(r.results[1]);
    else if (r.error->category() != Error::Category::NotFound)
      r.error->raise();
    if (t->fields.empty()) {
      held.release();
      return {TableOpenFailure::Missing};
    }
    take_reads(*t, r, batch);
    OpenTable* opened = t.get();
    tables_[t->alias] = std::move(t);
    held.keep();
    current_ = opened;
    if (batch.earlier_at != 0 && r.ran(batch.earlier_at)) {
      c.earlier_counters_looked_for = true;
      if (!r.results[batch.earlier_at].empty())
        move_over_earlier_counters(engine, r.results[batch.earlier_at]);
    }
    return {TableOpenFailure::None};
  } catch (const Error& e) {
    report("open", *name, e.what());
    // A server gone silent or a connection lost is the run's to tell, not this table's.
    if (e.connection_gone()) throw;
    return {TableOpenFailure::Other};
  }
}

// An unknown alias leaves the current table as it was.
bool Driver::select(std::string_view alias) {
  const auto it = tables_.find(to_upper(alias));
  if (it == tables_.end()) return false;
  current_ = it->second.get();
  return true;
}

bool Driver::is_open(std::string_view alias) const {
  return tables_.find(to_upper(alias)) != tables_.end();
}

void Driver::close(std::string_view alias) {
  const auto it = tables_.find(to_upper(alias));
  if (it == tables_.end()) return;
  OpenTable& t = *it->second;
  std::optional<Error> first;
  // One round trip: the last write, then every lock let go. Whatever fails, the table ends
  // closed and its locks freed.
  try {
    auto releases =
        t.engine->release_record_locks_statements(t.table, {t.locks.begin(), t.locks.end()});
    releases.push_back(t.engine->release_open_lock_statement(t.table, t.mode, t.lock_slot));
    const WriteAndRelease r = write_then_release(t, releases);
    if (r.error) {
      report("close", t.table, r.error->what());
      first = r.error;
    }
    if (r.release_error) report("close", t.table, r.release_error->what());
  } catch (const Error& e) {
    report("close", t.table, e.what());
    if (!first) first = e;
  }
  if (current_ == &t) current_ = nullptr;
  tables_.erase(it);
  if (first) first->raise();
}

void Driver::close_all() {
  std::optional<Error> first;
  while (!tables_.empty()) {
    try {
      close(tables_.begin()->first);
    } catch (const Error& e) {
      if (!first) first = e;
    }
  }
  if (first) first->raise();
}

// Empty when no table is current, where current() would throw.
std::string Driver::current_alias() const { return current_ ? current_->alias : std::string(); }

std::string Driver::current_table() const { return current_ ? current_->table : std::string(); }

std::uint64_t Driver::statement_count() const {
  std::uint64_t total = 0;
  for (const auto& c : connections_) total += c->engine->statements_sent();
  return total;
}

// Kept as well as installed, so that add_connection() can give it to later connections.
void Driver::set_round_trip_hook(
    std::function<void(std::uint64_t, const std::vector<std::string>&)> hook) {
  round_trip_hook_ = std::move(hook);
  for (auto& c : connections_) hook_engine(*c->engine, round_trip_hook_);
}

std::uint64_t Driver::round_trip_count() const {
  std::uint64_t total = 0;
  for (const auto& c : connections_) total += c->engine->round_trips();
  return total;
}

}  // namespace velmo::sqldriver
