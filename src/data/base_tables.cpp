// The tables that the product's other programs create, made for the demo and the tests.
#include "data/base_tables.h"

#include <stdexcept>

#include "data/catalog.h"
#include "data/text.h"

namespace velmo::data {

// The list is a function-local static, built on the first call and shared by every later one, so
// the returned reference stays valid. Its order is the order in which create_base_tables makes the
// tables.
const std::vector<BaseTable>& base_tables() {
  static const std::vector<BaseTable> tables{
      {"m001",
       {{"C001", 'C', 3},
        {"C002", 'C', 40},
        {"C004", 'C', 10},
        {"C430", 'C', 41},
        {"C496", 'C', 1}},
       {{{"C001", "VEL"}, {"C002", "VELMO"}, {"C004", "SISTEMA"}}}},
      {"m226", {{"C120", 'C', 40}, {"C121", 'C', 8}}, {{{"C120", "INSTALACAO DEMO"}}}},
      {"m3261", {{"C1201", 'C', 20}}, {{{"C1201", "CG2"}}}},
      {"m326", {{"C1202", 'C', 20}}, {{{"C1202", "CG1"}}}},
      {"m222",
       {{"C037", 'C', 3}, {"C098", 'C', 40}, {"C420", 'C', 14}},
       {{{"C037", "001"}, {"C098", "ESTABELECIMENTO DEMO"}}}},
  };
  return tables;
}

std::vector<std::string> existing_base_tables(sqldriver::Driver& db, int conn) {
  std::vector<std::string> found;
  for (const auto& table : base_tables()) {
    const std::string sql_table = table.file + "_dbf";
    // Either name is enough to report the table: an index bag left without its table counts too.
    // The single condition lists a table once even when both exist.
    if (db.name_exists(sql_table, conn) || db.index_exists(sql_table + "_x", conn)) {
      found.push_back(sql_table);
    }
  }
  return found;
}

void create_base_tables(sqldriver::Driver& db, int conn) {
  for (const auto& table : base_tables()) {
    // The key is the whole upper-case file name, "M001.DBF" for "m001". A null row is accepted:
    // the table is then created with its fields as listed, without index tags, under the
    // upper-cased file name as alias.
    const CatalogRow* row = find_by_file_key(to_upper(table.file) + ".DBF");
    const std::string sql_table = table.file + "_dbf";
    sqldriver::FieldList fields = table.fields;
    // Key positions travel inside the field list, so they must be marked before create_table
    // receives it.
    if (row) {
      fields = ALTERAR_ESTRUTURA_PARA_CHAVE_UNICA(
          fields, std::vector<std::string>(row->key_fields.begin(), row->key_fields.end()));
    }
    db.create_table(sql_table, fields, conn);
    const std::string alias = row ? std::string(row->alias) : to_upper(table.file);
    if (!db.open(sql_table, alias, sqldriver::OpenMode::Exclusive, conn)) {
      throw std::runtime_error("could not open " + sql_table + " after creating it");
    }
    if (row) {
      for (std::size_t i = 0; i < row->index_keys.size(); ++i) {
        // Tags count from 1 while index_keys counts from 0, so the first key expression goes to
        // tag_name(1). They all go into the "_x" bag that existing_base_tables looks for.
        if (!db.create_tag(sql_table + "_x", tag_name(i + 1), row->index_keys[i])) {
          throw std::runtime_error("could not create index tag " + tag_name(i + 1) + " of " +
                                   sql_table);
        }
      }
    }
    for (const auto& record : table.records) {
      db.append();
      // Only the listed fields are put: the m001 record sets C001, C002 and C004 and gives no
      // value for C430 or C496.
      for (const auto& [field, value] : record) db.put(field, value);
      db.commit();
    }
    db.close(alias);
  }
}

}  // namespace velmo::data
