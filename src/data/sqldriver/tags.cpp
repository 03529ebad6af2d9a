// Index bags and tags: each tag a real index kept by the server over its key's SQL, and
// registered in the driver's own table so that every station knows it.
#include <algorithm>

#include "data/sqldriver/driver.h"
#include "data/sqldriver/key_expression.h"
#include "data/sqldriver/names.h"
#include "data/sqldriver/open_table.h"
#include "data/sqldriver/tag_registry.h"

namespace velmo::sqldriver {
namespace {

constexpr std::string_view kOwnTablesLock = "velmo_driver";
constexpr std::string_view kKeyFunctionsVersion = "key_functions";

void attach(OpenTable& t, const std::string& bag, const std::string& tag) {
  const auto entry = std::make_pair(bag, tag);
  if (std::find(t.tags.begin(), t.tags.end(), entry) == t.tags.end()) t.tags.push_back(entry);
}

// Builds every registered tag's index again from its key and its table's structure now.
void rebuild_tags(Engine& engine) {
  const SqlDialect& d = engine.dialect();
  const Result tags = engine.execute(all_tags_statement(d).sql);
  for (std::size_t i = 0; i < tags.rows.size(); ++i) {
    const auto table = table_name(tags.text(i, 0));
    const auto bag = table_name(tags.text(i, 1));
    const auto tag = tag_name(tags.text(i, 2));
    if (!table || !bag || !tag) continue;  // not written by this driver
    const FieldList fields = read_structure(engine, *table);
    if (fields.empty()) continue;
    auto def = [&](std::string_view name) {
      for (const auto& f : fields)
        if (f.name == to_upper(name)) return f;
      return FieldDef{""};
    };
    std::string sql;
    int width = 0;
    try {
      const KeyExpression key = KeyExpression::parse(tags.text(i, 3));
      sql = key.to_sql(d, def);
      width = key.width(def);
    } catch (const KeyExpressionError&) {
      continue;
    }
    const std::string index = index_name(*table, *bag, *tag);
    const std::string column = key_column_name(*bag, *tag);
    for (const auto& s : d.drop_tag(*table, index, column)) engine.execute(s);
    for (const auto& s : d.create_tag(*table, index, column, sql, width, {})) engine.execute(s);
  }
}

}  // namespace

void Driver::ensure_own_tables(DriverConnection& c) {
  if (c.own_tables_ready) return;
  Engine& engine = *c.engine;
  const SqlDialect& d = engine.dialect();
  // The lock, the tables made when missing and the version read, in one round trip; the
  // functions, when they differ, with the end of the section in the next.
  std::vector<Statement> first;
  for (const auto& sql : d.bookkeeping_tables()) first.push_back({sql, {}});
  first.push_back({"SELECT value FROM " + d.quote(kMetaTable) + " WHERE name = ?",
                   {Param::text(std::string(kKeyFunctionsVersion))}});
  DdlGuard ddl(engine, std::string(kOwnTablesLock), first);
  const std::vector<std::string> functions = d.key_support_functions();
  std::vector<Statement> last;
  if (!functions.empty()) {
    // Run again only when this program's functions differ from those in the database.
    std::string all;
    for (const auto& f : functions) all += f + ";";
    const std::string version = hex16(stable_hash(all));
    const Result& r = ddl.read().back();
    if (r.empty() || r.text(0, 0) != version) {
      for (const auto& f : functions) last.push_back({f, {}});
      if (!r.empty()) {
        // Indexes built over the functions as they were no longer match them.
        BatchResult made = engine.execute_batch(last);
        if (made.error) made.error->raise();
        last.clear();
        rebuild_tags(engine);
      }
      last.push_back({"DELETE FROM " + d.quote(kMetaTable) + " WHERE name = ?",
                      {Param::text(std::string(kKeyFunctionsVersion))}});
      last.push_back({"INSERT INTO " + d.quote(kMetaTable) + " (name, value) VALUES (?, ?)",
                      {Param::text(std::string(kKeyFunctionsVersion)), Param::text(version)}});
    }
  }
  ddl.commit(std::move(last));
  c.own_tables_ready = true;
}

bool Driver::attach_bag(std::string_view bag) {
  OpenTable& t = current();
  const auto name = table_name(bag);
  if (!name) return false;
  if (t.known_tags) {
    bool any = false;
    for (const auto& reg : *t.known_tags)
      if (reg.bag == *name) {
        attach(t, reg.bag, reg.tag);
        any = true;
      }
    return any;
  }
  return reported("attach_bag", t.table, [&] {
    const Statement query = bag_tags_statement(t.engine->dialect(), *name, t.table);
    const Result r = own_tables_query(*t.engine, query.sql, query.params);
    for (std::size_t i = 0; i < r.rows.size(); ++i) attach(t, *name, r.text(i, 0));
    return !r.empty();
  });
}

bool Driver::create_tag(std::string_view bag, std::string_view tag, std::string_view key) {
  OpenTable& t = current();
  const auto bag_name = table_name(bag);
  const auto tag_key = tag_name(tag);
  if (!bag_name || !tag_key) {
    report(
        "create_tag", t.table,
        "not a valid bag or tag name: \"" + std::string(bag) + "\" \"" + std::string(tag) + "\"");
    return false;
  }
  const SqlDialect& d = t.engine->dialect();
  std::string sql;
  int width = 0;
  try {
    const KeyExpression expression = KeyExpression::parse(key);
    auto def = [&](std::string_view field) {
      const int i = t.field_index(field);
      return i < 0 ? FieldDef{""} : t.fields[static_cast<std::size_t>(i)];
    };
    sql = expression.to_sql(d, def);
    width = expression.width(def);
  } catch (const KeyExpressionError& e) {
    report("create_tag", t.table,
           "tag " + *tag_key + " of " + *bag_name + " refused, key \"" + std::string(key) +
               "\": " + e.what());
    return false;
  }

  try {
    DriverConnection* owner = nullptr;
    for (auto& c : connections_)
      if (c->engine.get() == t.engine) owner = c.get();
    ensure_own_tables(*owner);

    const std::string index = index_name(t.table, *bag_name, *tag_key);
    const std::string column = key_column_name(*bag_name, *tag_key);
    // Stations building the same tag at once: under the table's lock the first builds it,
    // the others find it registered.
    std::vector<Statement> reads{tag_lookup_statement(d, *bag_name, *tag_key)};
    const std::string parts = d.tag_parts_query(t.table, index, column);
    if (!parts.empty()) reads.push_back({parts, {}});
    DdlGuard ddl(*t.engine, t.table, reads);
    const Result& known = ddl.read().front();
    const bool same = !known.empty() && known.text(0, 0) == key && known.text(0, 1) == t.table;
    TagParts there;
    if (!parts.empty() && !ddl.read().back().empty()) {
      there.column = ddl.read().back().text(0, 0) == "1";
      there.index = ddl.read().back().text(0, 1) == "1";
    }
    // A replaced tag of this table goes first, with its column and index.
    if (!known.empty() && known.text(0, 1) == t.table) there = {};
    // The building, its registration and the end of the section in one round trip.
    std::vector<Statement> build;
    if (!same) {
      if (!known.empty()) {
        // A tag of that name with another key is replaced.
        const std::string old_table = known.text(0, 1);
        for (const auto& s :
             d.drop_tag(old_table, index_name(old_table, *bag_name, *tag_key), column))
          build.push_back({s, {}});
        build.push_back(unregister_tag_statement(d, *bag_name, *tag_key));
      }
      for (const auto& s : d.create_tag(t.table, index, column, sql, width, there))
        build.push_back({s, {}});
      build.push_back(register_tag_statement(d, {*bag_name, *tag_key, std::string(key)}, t.table));
    }
    ddl.commit(std::move(build));
    attach(t, *bag_name, *tag_key);
    if (!same) remember_known_tag(t, {*bag_name, *tag_key, std::string(key)});
    return true;
  } catch (const Error& e) {
    report("create_tag", t.table, "tag " + *tag_key + " of " + *bag_name + ": " + e.what());
    if (e.connection_gone()) throw;
    return false;
  }
}

}  // namespace velmo::sqldriver
