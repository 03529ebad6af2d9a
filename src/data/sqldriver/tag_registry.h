// The driver's tags table, where every station finds the tags of a table, and the copy of it an
// open keeps: every statement on that table and every change to the copy.
#pragma once

#include <string>
#include <vector>

#include "data/sqldriver/open_table.h"

namespace velmo::sqldriver {

// The registered tags of a table (bag, tag, key), in bag and tag order.
Statement tags_statement(const SqlDialect& dialect, const std::string& table);
std::vector<RegisteredTag> tags_from(const Result& result);
// Every registered tag of the database: table, bag, tag, key.
Statement all_tags_statement(const SqlDialect& dialect);
// A row when the bag has any tag.
Statement bag_exists_statement(const SqlDialect& dialect, const std::string& bag);
// The names of the tags of a table, in order.
Statement tag_names_statement(const SqlDialect& dialect, const std::string& table);
// The names of the tags of a bag over a table, in order.
Statement bag_tags_statement(const SqlDialect& dialect, const std::string& bag,
                             const std::string& table);
// The key and the table of a tag of a bag.
Statement tag_lookup_statement(const SqlDialect& dialect, const std::string& bag,
                               const std::string& tag);
Statement register_tag_statement(const SqlDialect& dialect, const RegisteredTag& tag,
                                 const std::string& table);
Statement unregister_tag_statement(const SqlDialect& dialect, const std::string& bag,
                                   const std::string& tag);

// The copy of the registered tags the open read, when it did: the tag is gone from it, or
// (re)registered with its key.
void forget_known_tag(OpenTable& table, const std::string& bag, const std::string& tag);
void remember_known_tag(OpenTable& table, const RegisteredTag& tag);

}  // namespace velmo::sqldriver
