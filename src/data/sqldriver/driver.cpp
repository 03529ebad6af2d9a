// The record-table layer: connections, what exists in the database, opening and closing
// tables under aliases.
#include "data/sqldriver/driver.h"

#include <optional>

#include "data/sqldriver/connection_string.h"
#include "data/sqldriver/mariadb/connect.h"
#include "data/sqldriver/names.h"
#include "data/sqldriver/open_table.h"
#include "data/sqldriver/postgres/connect.h"
#include "data/sqldriver/sql_log.h"
#include "data/sqldriver/values.h"

namespace velmo::sqldriver {

Error driver_error(Error::Category category, const std::string& message) {
  return Error("driver", "", category, "", message, true);
}

Result own_tables_query(Engine& engine, std::string_view sql, const Params& params) {
  try {
    return engine.execute(sql, params);
  } catch (const Error& e) {
    // Before the first tag of a database the driver's tables are not there: nothing is
    // registered, which is no failure.
    if (e.category() == Error::Category::NotFound) return {};
    throw;
  }
}

int OpenTable::field_index(std::string_view name) const {
  const std::string upper = to_upper(name);
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == upper) return static_cast<int>(i);
  return -1;
}

FieldList read_structure(Engine& engine, const std::string& table) {
  const Result r = engine.execute(engine.dialect().structure_query(), {Param::text(table)});
  FieldList out;
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    FieldDef f;
    f.name = to_upper(r.text(i, 0));
    f.type = r.text(i, 1).empty() ? 'C' : r.text(i, 1)[0];
    f.width = static_cast<int>(r.integer(i, 2));
    f.decimals = static_cast<int>(r.integer(i, 3));
    f.key_position = static_cast<int>(r.integer(i, 4));
    out.push_back(f);
  }
  return out;
}

std::string select_list(const SqlDialect& dialect, const FieldList& fields) {
  std::string out = dialect.quote("velmo_recno");
  for (const auto& f : fields) {
    const std::string column = dialect.quote(to_lower(f.name));
    out += ", " + (f.type == 'D' ? dialect.date_as_text(column) : column);
  }
  return out;
}

Row to_row(const FieldList& fields, const Result& result, std::size_t row) {
  Row out;
  out.recno = result.integer(row, 0);
  out.values.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i)
    out.values.push_back(from_database(fields[i], result.rows[row][i + 1]));
  return out;
}

Driver::Driver(std::filesystem::path log_file)
    : log_file_(std::move(log_file)), log_(std::make_unique<SqlLog>(log_file_)) {}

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

Driver::Connection& Driver::connection(int conn) {
  const std::size_t index = conn == 0 ? 0 : static_cast<std::size_t>(conn - 1);
  if (conn < 0 || index >= connections_.size())
    throw driver_error(Error::Category::Connection, "no connection " + std::to_string(conn));
  return *connections_[index];
}

OpenTable& Driver::current() {
  if (!current_) throw driver_error(Error::Category::NotFound, "no table is current");
  return *current_;
}

const OpenTable& Driver::current() const {
  if (!current_) throw driver_error(Error::Category::NotFound, "no table is current");
  return *current_;
}

int Driver::add_connection(int type_code, std::string_view connection_string) {
  std::string problem;
  const auto params = parse_connection_string(connection_string, problem);
  if (!params) {
    // The string itself may hold the password in a malformed pair; it is never quoted.
    report("add_connection", "", problem);
    return -1;
  }
  log_->add_secret(params->password);
  const std::string where =
      "host=" + params->host + " db=" + params->database + " user=" + params->user;
  if (type_code != kPostgreSQL && type_code != kMySQL) {
    report("add_connection", "", where + ": unknown database type " + std::to_string(type_code));
    return -1;
  }
  try {
    auto engine = type_code == kPostgreSQL ? postgres::connect(*params) : mariadb::connect(*params);
    auto c = std::make_unique<Connection>();
    c->engine = std::move(engine);
    c->type_code = type_code;
    connections_.push_back(std::move(c));
    return static_cast<int>(connections_.size());
  } catch (const Error& e) {
    report("add_connection", "", where + ": " + e.what());
    return -1;
  }
}

bool Driver::table_exists(std::string_view table, int conn) {
  const auto name = table_name(table);
  if (!name) return false;  // no table can have such a name
  try {
    Engine& engine = *connection(conn).engine;
    return !engine.execute(engine.dialect().table_exists_query(), {Param::text(*name)}).empty();
  } catch (const Error& e) {
    report("table_exists", *name, e.what());
    throw;
  }
}

bool Driver::index_exists(std::string_view bag, int conn) {
  const auto name = table_name(bag);
  if (!name) return false;
  try {
    Engine& engine = *connection(conn).engine;
    const std::string sql =
        "SELECT 1 FROM " + engine.dialect().quote(kTagsTable) + " WHERE bag = ? LIMIT 1";
    return !own_tables_query(engine, sql, {Param::text(*name)}).empty();
  } catch (const Error& e) {
    report("index_exists", *name, e.what());
    throw;
  }
}

bool Driver::name_exists(std::string_view name, int conn) {
  return table_exists(name, conn) || index_exists(name, conn);
}

std::vector<std::string> Driver::list_indexes(std::string_view table, int conn) {
  const auto name = table_name(table);
  if (!name) return {};
  try {
    Engine& engine = *connection(conn).engine;
    const std::string sql = "SELECT tag FROM " + engine.dialect().quote(kTagsTable) +
                            " WHERE table_name = ? ORDER BY tag";
    const Result r = own_tables_query(engine, sql, {Param::text(*name)});
    std::vector<std::string> out;
    for (std::size_t i = 0; i < r.rows.size(); ++i) out.push_back(r.text(i, 0));
    return out;
  } catch (const Error& e) {
    report("list_indexes", *name, e.what());
    throw;
  }
}

OpenResult Driver::open(std::string_view table, std::string_view alias, OpenMode mode, int conn) {
  const auto name = table_name(table);
  const auto alias_key = alias_name(alias);
  if (!name || !alias_key) {
    report("open", table, "not a valid table or alias name: \"" + std::string(alias) + "\"");
    return {OpenFailure::Other};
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
    t->engine = connection(conn).engine.get();
    const OpenLock lock = t->engine->try_open_lock(t->table, mode);
    if (!lock.granted) {
      const OpenFailure failure =
          lock.failure == OpenFailure::None ? OpenFailure::Other : lock.failure;
      if (failure == OpenFailure::Other)
        report("open", t->table, "the server's table locks could not be taken");
      return {failure};
    }
    OpenLockGuard held(*t->engine, t->table, mode, lock.slot);
    t->lock_slot = lock.slot;
    // Read under the lock: a station that changed the structure and then let the table go
    // has its change seen here, not the fields from before it.
    t->fields = read_structure(*t->engine, t->table);
    if (t->fields.empty()) {
      held.release();
      return {OpenFailure::Missing};
    }
    OpenTable* opened = t.get();
    tables_[t->alias] = std::move(t);
    held.keep();
    current_ = opened;
    opened->unread = true;
    return {OpenFailure::None};
  } catch (const Error& e) {
    report("open", *name, e.what());
    return {OpenFailure::Other};
  }
}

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
  // Whatever fails, the table ends closed and its locks freed.
  try {
    flush_pending(t);
  } catch (const Error& e) {
    report("close", t.table, e.what());
    first = e;
  }
  try {
    t.engine->release_record_locks(t.table, {t.locks.begin(), t.locks.end()});
    t.engine->release_open_lock(t.table, t.mode, t.lock_slot);
  } catch (const Error& e) {
    report("close", t.table, e.what());
    if (!first) first = e;
  }
  if (current_ == &t) current_ = nullptr;
  tables_.erase(it);
  if (first) throw *first;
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
  if (first) throw *first;
}

std::string Driver::current_alias() const { return current_ ? current_->alias : std::string(); }

std::string Driver::current_table() const { return current_ ? current_->table : std::string(); }

std::uint64_t Driver::statement_count() const {
  std::uint64_t total = 0;
  for (const auto& c : connections_) total += c->engine->statements_sent();
  return total;
}

}  // namespace velmo::sqldriver
