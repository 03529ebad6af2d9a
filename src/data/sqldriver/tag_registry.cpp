// Statements on the driver's tags table and changes to an open's copy of it.
#include "data/sqldriver/tag_registry.h"

#include <algorithm>

namespace velmo::sqldriver {

// The column order is a contract with tags_from, which reads bag, tag and key by position.
Statement tags_statement(const SqlDialect& d, const std::string& table) {
  return {"SELECT bag, tag, key_text FROM " + d.quote(kTagsTable) +
              " WHERE table_name = ? ORDER BY bag, tag",
          {Param::text(table)}};
}

std::vector<RegisteredTag> tags_from(const Result& r) {
  std::vector<RegisteredTag> out;
  for (std::size_t i = 0; i < r.rows.size(); ++i)
    out.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2)});
  return out;
}

// rebuild_tags runs only the SQL text of this statement, so it must stay free of parameters; it
// reads the four columns by position.
Statement all_tags_statement(const SqlDialect& d) {
  return {"SELECT table_name, bag, tag, key_text FROM " + d.quote(kTagsTable), {}};
}

// The answer is whether a row came back, not its value, so one row is enough.
Statement bag_exists_statement(const SqlDialect& d, const std::string& bag) {
  return {"SELECT 1 FROM " + d.quote(kTagsTable) + " WHERE bag = ? LIMIT 1", {Param::text(bag)}};
}

Statement tag_names_statement(const SqlDialect& d, const std::string& table) {
  return {"SELECT tag FROM " + d.quote(kTagsTable) + " WHERE table_name = ? ORDER BY tag",
          {Param::text(table)}};
}

Statement bag_tags_statement(const SqlDialect& d, const std::string& bag,
                             const std::string& table) {
  return {
      "SELECT tag FROM " + d.quote(kTagsTable) + " WHERE bag = ? AND table_name = ? ORDER BY tag",
      {Param::text(bag), Param::text(table)}};
}

// The table is selected, not filtered on: create_tag thus finds a tag of the same bag and name on
// another table and drops it there before building its own.
Statement tag_lookup_statement(const SqlDialect& d, const std::string& bag,
                               const std::string& tag) {
  return {"SELECT key_text, table_name FROM " + d.quote(kTagsTable) + " WHERE bag = ? AND tag = ?",
          {Param::text(bag), Param::text(tag)}};
}

// A plain insert replaces nothing, so create_tag queues the unregistering of a known tag ahead of
// it.
Statement register_tag_statement(const SqlDialect& d, const RegisteredTag& tag,
                                 const std::string& table) {
  return {"INSERT INTO " + d.quote(kTagsTable) +
              " (bag, table_name, tag, key_text) VALUES (?, ?, ?, ?)",
          {Param::text(tag.bag), Param::text(table), Param::text(tag.tag), Param::text(tag.key)}};
}

Statement unregister_tag_statement(const SqlDialect& d, const std::string& bag,
                                   const std::string& tag) {
  return {"DELETE FROM " + d.quote(kTagsTable) + " WHERE bag = ? AND tag = ?",
          {Param::text(bag), Param::text(tag)}};
}

// The key plays no part in the match.
void forget_known_tag(OpenTable& t, const std::string& bag, const std::string& tag) {
  if (!t.known_tags) return;
  auto& known = *t.known_tags;
  known.erase(std::remove_if(known.begin(), known.end(),
                             [&](const RegisteredTag& k) { return k.bag == bag && k.tag == tag; }),
              known.end());
}

void remember_known_tag(OpenTable& t, const RegisteredTag& tag) {
  // Without a copy none is started: attach_bag takes a present copy as complete and would stop
  // asking the server for the other tags.
  if (!t.known_tags) return;
  // Keeps one entry per bag and tag: re-registering with key B after key A leaves only B. `tag`
  // must not refer into the copy, since the erase shifts its elements.
  forget_known_tag(t, tag.bag, tag.tag);
  t.known_tags->push_back(tag);
}

}  // namespace velmo::sqldriver
