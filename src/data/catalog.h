// The catalog of the product's tables: for every alias, the table's file, description,
// primary-key fields, index keys and how it is opened. Fixed data compiled into the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/sqldriver/driver.h"

namespace velmo::data {

struct CatalogRow {
  std::string_view alias;                    // upper case, unique
  std::string_view file;                     // lower case, "m001"; the SQL table is file + "_dbf"
  std::string_view description;              // empty where the program never needs it
  std::vector<std::string_view> key_fields;  // primary key, in key order
  std::vector<std::string_view> index_keys;  // tag 01, 02, ... in the key-expression language
  bool exclusive = false;                    // opened for this station alone
  bool always_messages = false;              // opening messages whatever the caller asks

  std::string file_key() const;  // "M001.DBF"
};

// Every row, in catalog order.
const std::vector<CatalogRow>& catalog();

// The first row whose alias equals `alias` upper-cased, exactly; nullptr when none does.
const CatalogRow* find_by_alias(std::string_view alias);
// The first row whose file key equals `file_key` upper-cased: "M2261.DBF" is CG5, not CG4.
const CatalogRow* find_by_file_key(std::string_view file_key);

// A copy of `fields` (name, type, width and decimals of each, in the same order) in which a
// field named like one of `key_fields` (whole name, any case) holds its 1-based place in
// `key_fields` as key position; other fields hold none. Key fields missing from `fields`
// are skipped.
sqldriver::FieldList ALTERAR_ESTRUTURA_PARA_CHAVE_UNICA(const sqldriver::FieldList& fields,
                                                        const std::vector<std::string>& key_fields);

// Looks a table up by file key ("M779.DBF"). Found: `found` = "S", `alias` and `description`
// take the row's, and the result is `fields` with the row's key fields marked (unchanged
// when the row has none). Not found: `found` = "N", `alias` and `description` keep what
// they held, and the result is `fields` unchanged.
sqldriver::FieldList CHAVE_UNICA_BD_N_BD(std::string_view file_key,
                                         const sqldriver::FieldList& fields, std::string& alias,
                                         std::string& description, std::string& found);

}  // namespace velmo::data
