// The tables that the product's other programs create and the launcher only reads and
// extends: the user table with its built-in user, the configuration tables with their
// first record and the establishments. The demo and the tests make them with these
// definitions, holding the fields the launcher uses.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "data/sqldriver/driver.h"

namespace velmo::data {

struct BaseTable {
  std::string file;  // catalog file name, such as "m001"; the SQL table is file + "_dbf"
  sqldriver::FieldList fields;
  // Records appended after creation, as field and value pairs.
  std::vector<std::vector<std::pair<std::string, std::string>>> records;
};

// m001, m226, m3261, m326 and m222, in that order.
const std::vector<BaseTable>& base_tables();

// The SQL tables of base_tables() that the database already has (table or index bag).
std::vector<std::string> existing_base_tables(sqldriver::Driver& db, int conn = 0);

// Creates every base table with its catalog primary key and index tags, and appends its
// records. Throws std::runtime_error (sqldriver::Error among them) when that fails.
void create_base_tables(sqldriver::Driver& db, int conn = 0);

}  // namespace velmo::data
