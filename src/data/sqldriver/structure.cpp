// Creating tables and changing their structure: each a single statement, serialised among
// all stations by a server-side lock per table.
#include <algorithm>
#include <set>

#include "data/sqldriver/driver.h"
#include "data/sqldriver/key_expression.h"
#include "data/sqldriver/names.h"
#include "data/sqldriver/open_table.h"
#include "data/sqldriver/tag_registry.h"

namespace velmo::sqldriver {
namespace {

// Upper-case names, fixed widths for D and M; throws on what no table can hold.
FieldList checked_fields(const FieldList& fields) {
  if (fields.empty()) throw driver_error(Error::Category::Other, "a table needs fields");
  FieldList out;
  std::set<std::string> seen;
  for (FieldDef f : fields) {
    const auto column = column_name(f.name);
    if (!column) throw driver_error(Error::Category::Other, "not a valid field name: " + f.name);
    f.name = to_upper(*column);
    if (!seen.insert(f.name).second)
      throw driver_error(Error::Category::Other, "field " + f.name + " given twice");
    f.type = to_upper(std::string(1, f.type))[0];
    switch (f.type) {
      case 'C':
        if (f.width < 1 || f.width > 65000)
          throw driver_error(Error::Category::Other, "width of " + f.name + " out of range");
        f.decimals = 0;
        break;
      case 'D':
        f.width = 8;
        f.decimals = 0;
        break;
      case 'M':
        f.width = 10;
        f.decimals = 0;
        break;
      case 'N':
        if (f.width < 1 || f.width > 65 || f.decimals < 0 || f.decimals > 30 ||
            f.decimals > f.width)
          throw driver_error(Error::Category::Other, "width of " + f.name + " out of range");
        break;
      default:
        throw driver_error(Error::Category::Other,
                           "field " + f.name + " has unknown type " + std::string(1, f.type));
    }
    if (f.key_position < 0) f.key_position = 0;
    out.push_back(f);
  }
  return out;
}

const FieldDef* find_field(const FieldList& fields, const std::string& name) {
  for (const auto& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

std::vector<RegisteredTag> registered_tags(Engine& engine, const OpenTable& t) {
  // Held exclusively, nobody else can open the table to give it a tag: what the open read
  // still holds.
  if (t.known_tags) return *t.known_tags;
  const Statement query = tags_statement(engine.dialect(), t.table);
  return tags_from(own_tables_query(engine, query.sql, query.params));
}

// The key's SQL and width over a structure; empty SQL when the key no longer fits it.
std::pair<std::string, int> key_sql(const KeyExpression& key, const SqlDialect& dialect,
                                    const FieldList& fields) {
  auto def = [&](std::string_view name) {
    const FieldDef* f = find_field(fields, to_upper(name));
    return f ? *f : FieldDef{""};
  };
  try {
    return {key.to_sql(dialect, def), key.width(def)};
  } catch (const KeyExpressionError&) {
    return {"", 0};
  }
}

// What the ALTER TABLE does to the fields, and what follows from it.
struct FieldPlan {
  std::vector<std::string> clauses;
  std::vector<Widened> widened;
  std::set<std::string> gone;  // fields whose values do not survive
  bool narrows = false;
};

// The clauses that make `now` into `wanted`; `wanted` keeps the primary key as created.
FieldPlan plan_field_changes(const SqlDialect& d, const FieldList& now, FieldList& wanted) {
  FieldPlan plan;
  auto add = [&](const std::vector<std::string>& clauses) {
    plan.clauses.insert(plan.clauses.end(), clauses.begin(), clauses.end());
  };
  for (const auto& old : now)
    if (!find_field(wanted, old.name)) {
      add(d.drop_field(old));
      plan.gone.insert(old.name);
    }
  for (auto& field : wanted) {
    const FieldDef* old = find_field(now, field.name);
    field.key_position = old ? old->key_position : 0;  // the primary key stays as created
    if (!old) {
      add(d.add_field(field));
    } else if (old->type != field.type) {
      // Another type is another field: its values cannot be carried over.
      add(d.drop_field(*old));
      add(d.add_field(field));
      plan.gone.insert(field.name);
    } else if (old->width != field.width || old->decimals != field.decimals) {
      add(d.resize_field(*old, field));
      if (field.width < old->width || field.decimals < old->decimals) plan.narrows = true;
      if (field.type == 'C' && field.width > old->width)
        plan.widened.push_back({to_lower(field.name), field.width});
    }
  }
  return plan;
}

// Tags go along: dropped with a field they read, rebuilt when their SQL changes.
struct TagPlan {
  std::vector<TagChange> changes;
  std::vector<RegisteredTag> dropped;
};

TagPlan plan_tag_changes(const SqlDialect& d, const std::string& table,
                         const std::vector<RegisteredTag>& registered, const FieldList& now,
                         const FieldList& wanted, const std::set<std::string>& gone) {
  TagPlan plan;
  for (const auto& reg : registered) {
    TagChange change{index_name(table, reg.bag, reg.tag), key_column_name(reg.bag, reg.tag), "", 0};
    std::pair<std::string, int> before, after;
    bool reads_gone = false;
    try {
      const KeyExpression key = KeyExpression::parse(reg.key);
      for (const auto& f : key.fields()) reads_gone = reads_gone || gone.count(f) > 0;
      before = key_sql(key, d, now);
      after = key_sql(key, d, wanted);
    } catch (const KeyExpressionError&) {
      reads_gone = true;
    }
    if (reads_gone || after.first.empty()) {
      plan.dropped.push_back(reg);
      plan.changes.push_back(change);
    } else if (before != after) {
      change.key_sql = after.first;
      change.width = after.second;
      plan.changes.push_back(change);
    }
  }
  return plan;
}

}  // namespace

void Driver::create_table(std::string_view table, const FieldList& fields, int conn) {
  const auto name = table_name(table);
  reported("create_table", name ? std::string_view(*name) : table, [&] {
    if (!name) throw driver_error(Error::Category::Other, "not a valid table name");
    const FieldList checked = checked_fields(fields);
    Engine& engine = *connection(conn).engine;
    // Stations starting together may all find the table missing; under the lock only the
    // first creates it and the others find it there.
    DdlGuard ddl(engine, *name, {{engine.dialect().table_exists_query(), {Param::text(*name)}}});
    if (ddl.read().front().empty()) {
      std::vector<Statement> create{{engine.dialect().create_table(*name, checked), {}}};
      for (const auto& sql : engine.dialect().create_counter(*name, 0)) create.push_back({sql, {}});
      ddl.commit(std::move(create));
    } else {
      ddl.commit();
    }
  });
}

FieldList Driver::structure() { return current().fields; }

FieldList Driver::table_structure(std::string_view table, int conn) {
  const auto name = table_name(table);
  if (!name) return {};
  return reported("table_structure", *name,
                  [&] { return read_structure(*connection(conn).engine, *name); });
}

void Driver::change_structure(std::string_view table, const FieldList& fields) {
  OpenTable& t = current();
  reported("change_structure", t.table, [&] {
    const auto name = table_name(table);
    if (!name || *name != t.table || t.mode != OpenMode::Exclusive)
      throw driver_error(Error::Category::Lock,
                         "a structure change needs the current table open exclusively");
    FieldList wanted = checked_fields(fields);
    flush_pending(t);

    Engine& engine = *t.engine;
    const SqlDialect& d = engine.dialect();
    FieldPlan plan = plan_field_changes(d, t.fields, wanted);
    if (plan.clauses.empty()) return;
    const TagPlan tags =
        plan_tag_changes(d, t.table, registered_tags(engine, t), t.fields, wanted, plan.gone);
    auto tag_clauses = d.tag_clauses(tags.changes);
    plan.clauses.insert(plan.clauses.end(), tag_clauses.begin(), tag_clauses.end());

    // The change, its follow-ups and the end of the section in one round trip, and the
    // structure as the server now has it in the next.
    DdlGuard ddl(engine, t.table);
    std::vector<Statement> change;
    for (const auto& sql : d.alter_settings(plan.narrows)) change.push_back({sql, {}});
    change.push_back({d.alter_table(t.table, plan.clauses, plan.narrows), {}});
    for (const auto& sql : d.after_widening(t.table, plan.widened)) change.push_back({sql, {}});
    for (const auto& sql : d.tag_statements(t.table, tags.changes)) change.push_back({sql, {}});
    for (const auto& reg : tags.dropped)
      change.push_back(unregister_tag_statement(d, reg.bag, reg.tag));
    ddl.commit(std::move(change));
    for (const auto& reg : tags.dropped) {
      report("change_structure", t.table,
             "tag " + reg.tag + " of " + reg.bag + " dropped: its key \"" + reg.key +
                 "\" reads a field that changed or went");
      forget_known_tag(t, reg.bag, reg.tag);
    }
    reread_after_change(t);
  });
}

void Driver::reread_after_change(OpenTable& t) {
  const FieldList now = read_structure(*t.engine, t.table);
  const std::int64_t here = t.at_end ? 0 : t.page[t.position].recno;
  for (auto& [alias, other] : tables_)
    if (other->engine == t.engine && other->table == t.table) {
      other->fields = now;
      other->pending.clear();
    }
  // A table not looked at yet is read with its new fields when it is.
  if (!t.unread) fetch_after(t, here > 0 ? here - 1 : 0);
  for (auto& [alias, other] : tables_)
    if (other.get() != &t && other->engine == t.engine && other->table == t.table && !other->unread)
      fetch_after(*other, 0);
}

}  // namespace velmo::sqldriver
