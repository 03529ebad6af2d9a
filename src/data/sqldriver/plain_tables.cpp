// Statements on the launcher's own plain tables, beside the record tables: the caller's SQL
// with its values bound, never spliced into the text.
#include "data/sqldriver/driver.h"
#include "data/sqldriver/names.h"
#include "data/sqldriver/open_table.h"

namespace velmo::sqldriver {

int Driver::connection_type(int conn) const {
  // Both 0 and 1 mean the first connection, and higher numbers count on from there. With two
  // connections open, 2 gives index 1, while 3 gives index 2, which is out of range and returns
  // type 0, as a negative number does.
  const std::size_t index = conn == 0 ? 0 : static_cast<std::size_t>(conn - 1);
  if (conn < 0 || index >= connections_.size()) return 0;
  return connections_[index]->type_code;
}

const SqlDialect& Driver::dialect(int conn) { return connection(conn).engine->dialect(); }

namespace {

// Keeps the order of statements and of their values, since values are matched to placeholders by
// position and run_plain hands back results in batch order.
std::vector<Statement> engine_statements(const std::vector<PlainStatement>& statements) {
  std::vector<Statement> batch;
  for (const auto& s : statements) {
    Statement one{s.sql, {}};
    for (const auto& v : s.values) {
      switch (v.kind) {
        case PlainValue::Kind::Text:
          one.params.push_back(Param::text(v.value));
          break;
        case PlainValue::Kind::Bytes:
          one.params.push_back(Param::bytes(v.value));
          break;
        case PlainValue::Kind::Null:
          one.params.push_back(Param::null());
          break;
      }
    }
    batch.push_back(std::move(one));
  }
  return batch;
}

}  // namespace

std::vector<PlainRows> Driver::run_plain(const std::vector<PlainStatement>& statements, int conn) {
  Engine& engine = *connection(conn).engine;
  BatchResult r = engine.execute_batch(engine_statements(statements));
  // A failure anywhere in the batch raises, so the caller gets no rows from the statements that
  // came before it.
  if (r.error) r.error->raise();
  std::vector<PlainRows> out;
  for (auto& result : r.results) out.push_back(std::move(result.rows));
  return out;
}

void Driver::create_plain_table(std::string_view table, const std::string& create_sql,
                                const std::vector<PlainStatement>& then, int conn) {
  const auto name = table_name(table);
  // The name is checked inside the reported call so that a bad one is reported like any other
  // failure, under the text as the caller gave it.
  reported("create_table", name ? std::string_view(*name) : table, [&] {
    if (!name) throw driver_error(Error::Category::Other, "not a valid table name");
    Engine& engine = *connection(conn).engine;
    DdlGuard ddl(engine, *name, {{engine.dialect().table_exists_query(), {Param::text(*name)}}});
    std::vector<Statement> last = engine_statements(then);
    // The creation goes in front so that the statements of `then` find the table. They are
    // committed even when it existed already, so they must suit both cases.
    if (ddl.read().front().empty()) last.insert(last.begin(), Statement{create_sql, {}});
    ddl.commit(std::move(last));
  });
}

}  // namespace velmo::sqldriver
