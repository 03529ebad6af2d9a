// The table catalog's lookups and the marking of primary-key fields; the rows themselves are
// in catalog_rows.inc.
#include "data/catalog.h"

#include "data/text.h"

namespace velmo::data {

std::string CatalogRow::file_key() const { return to_upper(file) + ".DBF"; }

const std::vector<CatalogRow>& catalog() {
  // The row list is included as text inside this function, so its initialisers can use these
  // names; they must stay declared ahead of it.
  constexpr bool kShared = false, kExclusive = true;
  constexpr bool kCaller = false, kAlways = true;
  // Built once on first use and never changed afterwards.
  static const std::vector<CatalogRow> rows = {
#include "data/catalog_rows.inc"
  };
  return rows;
}

// The result points into the static table, so the caller must not free it. Only the argument is
// upper-cased: a row whose alias held a lower-case letter would never match.
const CatalogRow* find_by_alias(std::string_view alias) {
  const std::string wanted = to_upper(alias);
  for (const CatalogRow& row : catalog()) {
    if (row.alias == wanted) return &row;
  }
  return nullptr;
}

const CatalogRow* find_by_file_key(std::string_view file_key) {
  const std::string wanted = to_upper(file_key);
  for (const CatalogRow& row : catalog()) {
    // The key is compared whole, extension included: "m001.dbf" finds file "m001", while "m001"
    // alone finds nothing.
    if (row.file_key() == wanted) return &row;
  }
  return nullptr;
}

sqldriver::FieldList ALTERAR_ESTRUTURA_PARA_CHAVE_UNICA(
    const sqldriver::FieldList& fields, const std::vector<std::string>& key_fields) {
  std::vector<std::string> keys;
  keys.reserve(key_fields.size());
  for (const std::string& key : key_fields) keys.push_back(to_upper(key));

  sqldriver::FieldList marked;
  marked.reserve(fields.size());
  for (const sqldriver::FieldDef& field : fields) {
    // Starting from 0 drops any key position the incoming field already had.
    sqldriver::FieldDef copy{field.name, field.type, field.width, field.decimals, 0};
    const std::string name = to_upper(field.name);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == name) {
        // The place comes from the key list, not the field order: with keys {"A", "B"}, field "b"
        // gets 2, even if "A" is not among the fields. A key listed twice counts at its first
        // place.
        copy.key_position = static_cast<int>(i) + 1;
        break;
      }
    }
    marked.push_back(std::move(copy));
  }
  return marked;
}

sqldriver::FieldList CHAVE_UNICA_BD_N_BD(std::string_view file_key,
                                         const sqldriver::FieldList& fields, std::string& alias,
                                         std::string& description, std::string& found) {
  const CatalogRow* row = find_by_file_key(file_key);
  if (row == nullptr) {
    found = "N";
    return fields;
  }
  found = "S";
  alias = std::string(row->alias);
  description = std::string(row->description);
  // Unlike the marking below, this keeps any key positions already in the fields.
  if (row->key_fields.empty()) return fields;
  return ALTERAR_ESTRUTURA_PARA_CHAVE_UNICA(
      fields, std::vector<std::string>(row->key_fields.begin(), row->key_fields.end()));
}

}  // namespace velmo::data
