// The table catalog: the rows compiled in, the two lookups and the marking of primary-key
// fields.
#include "data/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "data/sqldriver/key_expression.h"

namespace velmo::data {
namespace {

using sqldriver::FieldDef;
using sqldriver::FieldList;
using Strings = std::vector<std::string_view>;

// Walks the whole catalog once, checking each row by itself and gathering aliases, files and flag
// counts for the checks after the loop. A row added to the catalog changes the totals here, so
// they must be updated with it.
TEST(CatalogRows, HoldTheirInvariants) {
  const auto& rows = catalog();
  ASSERT_EQ(rows.size(), 619u);
  // A set's insert reports false in its second member when the value is already there, which is
  // how a repeated alias or file is caught.
  std::set<std::string_view> aliases, files;
  int exclusive = 0, always = 0;
  for (const CatalogRow& row : rows) {
    SCOPED_TRACE(std::string(row.alias));
    EXPECT_TRUE(aliases.insert(row.alias).second) << "alias twice";
    // Two rows, CG5 and CG4, share the file m2261, so it is left out of the uniqueness check; the
    // count at the end holds it to exactly two.
    if (row.file != "m2261") {
      EXPECT_TRUE(files.insert(row.file).second) << "file twice";
    }
    // Aliases have 2 to 7 characters, "_NV_AO1" being one of the longest. They are kept in upper
    // case because the lookup upper-cases what it is given and then compares exactly.
    EXPECT_GE(row.alias.size(), 2u);
    EXPECT_LE(row.alias.size(), 7u);
    EXPECT_TRUE(std::all_of(row.alias.begin(), row.alias.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || std::isdigit(c) || c == '_';
    }));
    EXPECT_TRUE(std::none_of(row.file.begin(), row.file.end(),
                             [](char c) { return c >= 'A' && c <= 'Z'; }));
    // Ten index keys is the limit, and VD reaches it.
    EXPECT_LE(row.index_keys.size(), 10u);
    exclusive += row.exclusive;
    always += row.always_messages;
    // Taking four characters of a shorter alias such as "US" is fine: substr gives what there is.
    // The exclusive flag must be set for NV and the _NV_ rows and for no others, so the 38 counted
    // below are NV itself and 37 _NV_ rows.
    const bool internal_numbers = row.alias == "NV" || row.alias.substr(0, 4) == "_NV_";
    EXPECT_EQ(row.exclusive, internal_numbers);
    if (row.alias.substr(0, 4) == "_NV_") {
      EXPECT_EQ(row.index_keys, Strings{"C999"});
      EXPECT_EQ(row.key_fields, Strings{"C999"});
    }
  }
  EXPECT_EQ(exclusive, 38);
  EXPECT_EQ(always, 29);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const CatalogRow& r) { return r.file == "m2261"; }),
            2);
}

// Index keys are plain text in the catalog, so a mistyped one would otherwise show up when an
// index is made from it. Here each is given to the parser beforehand.
TEST(CatalogRows, EveryIndexKeyParsesButTheProductsOwnRoutine) {
  int refused = 0;
  for (const CatalogRow& row : catalog()) {
    for (std::string_view key : row.index_keys) {
      SCOPED_TRACE(std::string(row.alias) + " " + std::string(key));
      // The routine's name is written in mixed case in the catalog, as in "m2921DD(C374)", so the
      // search runs on an upper-case copy while the parser gets the key as it stands. The cast to
      // unsigned char is needed because toupper is undefined for negative values.
      std::string upper(key);
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (upper.find("M2921DD") != std::string::npos) {
        EXPECT_THROW(sqldriver::KeyExpression::parse(key), sqldriver::KeyExpressionError);
        // Counting the refusals keeps the exception narrow: a second key that used the routine
        // would be refused as expected, yet fail the total below.
        ++refused;
      } else {
        EXPECT_NO_THROW(sqldriver::KeyExpression::parse(key));
      }
    }
  }
  // CL's fourth key; CC's keys are not among the rows this program details.
  EXPECT_EQ(refused, 1);
}

// An expected catalog row together with its place. Position counts from 1, unlike the catalog's
// own index, and the views point at string literals, which outlive the test.
struct TellingRow {
  int position;
  std::string_view alias, file, description;
  Strings key_fields, index_keys;
  bool exclusive, always_messages;
};

// Compares chosen rows field by field, spelling included: index keys keep their mixed case and
// inner blanks, as in AI9. The first and last rows, 1 and 619, are among them, so a row lost or
// inserted in between shows as a shift.
TEST(CatalogRows, TellingRowsCarryTheirValues) {
  const std::vector<TellingRow> telling = {
      {1,
       "US",
       "m001",
       "Arquivo de Usuarios",
       {"C001"},
       {"C001", "C002", "C004+C002"},
       false,
       false},
      {10,
       "AM",
       "m009",
       "Arquivo de Campos de Layouts de Impressao",
       {"C950"},
       {"c950", "upper(c951)"},
       false,
       false},
      {20,
       "VD",
       "m208",
       "Arquivo de Vendas",
       {"C037", "C458", "C033"},
       {"C037+C458+C033", "c801+C014+DESCEND(DTOS(C112))+C113", "C014+DTOS(C112)+C113",
        "c801+C036+DTOS(C112)+C113", "c801+C037+DTOS(C112)+C113", "c801+DTOS(C112)+C113",
        "C037+C317+C074", "c801+C800+dtos(C112)", "c801+C012+dtos(C112)", "c801+C768+dtos(C112)"},
       false,
       false},
      {28,
       "CL",
       "m216",
       "Arquivo de Clientes",
       {"C036"},
       {"C036", "C114", "C124", "m2921DD(C374)", "c118", "c406"},
       false,
       false},
      {34,
       "UN",
       "m222",
       "Arquivo de Estabelecimentos",
       {"C037"},
       {"C037", "C098", "C420"},
       false,
       false},
      {38, "CG", "m226", "Arquivo de Configuracoes do Sistema", {}, {}, false, false},
      {40, "CG5", "m2261", "Arquivo de Configuracoes do Sistema", {}, {}, false, true},
      {41,
       "TP",
       "m227",
       "Arquivo de Previsao de Produtos Comprados a Receber",
       {"C037", "C040", "C475", "C012", "c490", "C456"},
       {"C037+C040+C475+C012+c490+DTOS(C456)", "C461+C012+DTOS(C456)", "C461+C042+DTOS(C456)",
        "C461+DTOS(C456)+c042+c012"},
       false,
       false},
      {43, "OS", "m229", "Arquivo de Controle de Usuario On Line", {}, {}, false, false},
      {44, "NV", "m230", "Arquivo de Ultimos Numeros Internos", {}, {}, true, false},
      {45,
       "_NV_MV",
       "m230mv",
       "Ultimos Numeros Internos de Mov.Financ.",
       {"C999"},
       {"C999"},
       true,
       false},
      {143,
       "DP",
       "m292",
       "Arquivo de Dias Padrao para CP/CR",
       {"C311", "C312"},
       {"C311+STRZERO(C312)"},
       false,
       false},
      {177, "CG1", "m326", "Arquivo de Configuracoes cg1", {}, {}, false, false},
      {178, "CG2", "m3261", "Arquivo de Configuracoes cg2", {}, {}, false, false},
      {229,
       "A8",
       "m378",
       "Arquivo de Carencia para Contas a Receber e a Pagar",
       {},
       {"c130+c230+strzero(c231,12,2)"},
       false,
       false},
      {246,
       "C5",
       "m395",
       "Arquivo de Arquivo de Pesagem de Romaneios -<>- Itens",
       {},
       {"c037+c501+c502+c012+c540",
        "c037+c501+c502+c012+strzero(c542,14,4)+strzero(c543,14,4)+strzero(c544,14,4)",
        "c037+c501+c502+c012+descend(str(recno()))"},
       false,
       false},
      {393,
       "R4",
       "m544",
       "Arquivo de Movimentacoes avulsas para fechamento de icms",
       {"C123", "C211", "C212"},
       {"c123+c211+c212", "c123+c324+c217+left(dtos(c213),6)+c214"},
       false,
       false},
      {455, "CG4", "m2261", "Arquivo de Arquivo de Configuracao", {}, {}, false, true},
      {541, "AH1", "m701", "Arquivo de Controle de Usuarios On Line", {}, {}, false, false},
      {542, "CONF", "conf", "Arquivo de Arquivo de Configuracao", {}, {}, false, true},
      {560,
       "AI9",
       "m719",
       "Itens de XML Associados por Fornecedor a Itens do Velmo",
       {"C042_036", "C012_FOR", "C012"},
       {"c042_036 + c012_for + c012", "c042_036 + c012 + c012_for", "c012 + c042_036 +  c012_for"},
       false,
       false},
      {619, "AO9", "m779", "Execucoes do velmo005", {}, {"dtos(c451)+c452"}, false, false},
  };
  for (const TellingRow& want : telling) {
    SCOPED_TRACE(std::string(want.alias));
    // US at position 1 is index 0 and CG at position 38 is index 37. A position past the end makes
    // at() throw, which fails the test instead of reading outside the catalog.
    const CatalogRow& row = catalog().at(static_cast<std::size_t>(want.position - 1));
    EXPECT_EQ(row.alias, want.alias);
    EXPECT_EQ(row.file, want.file);
    EXPECT_EQ(row.description, want.description);
    EXPECT_EQ(row.key_fields, want.key_fields);
    EXPECT_EQ(row.index_keys, want.index_keys);
    EXPECT_EQ(row.exclusive, want.exclusive);
    EXPECT_EQ(row.always_messages, want.always_messages);
  }
  // A row the program needs no details of carries its alias and file only.
  const CatalogRow* gr = find_by_alias("GR");
  // An assertion that ends the test here keeps the lines below from going through a null pointer.
  ASSERT_NE(gr, nullptr);
  EXPECT_EQ(gr->file, "m002");
  EXPECT_TRUE(gr->description.empty() && gr->key_fields.empty() && gr->index_keys.empty());
}

// The given alias is upper-cased but not trimmed, so "cg2" finds CG2 while "CG2 " with a trailing
// blank finds nothing. An alias that is not there, the empty one included, gives null.
TEST(CatalogLookup, ByAliasUpperCasesAndMatchesExactly) {
  for (const char* alias : {"cg2", "Cg2", "CG2"}) {
    const CatalogRow* row = find_by_alias(alias);
    ASSERT_NE(row, nullptr) << alias;
    EXPECT_EQ(row->alias, "CG2");
    EXPECT_EQ(row->file, "m3261");
  }
  EXPECT_EQ(find_by_alias("CG2 "), nullptr);
  EXPECT_EQ(find_by_alias(" CG2"), nullptr);
  // Comparing addresses shows that the lookup returns a pointer to the catalog's own row, not to a
  // copy.
  EXPECT_EQ(find_by_alias("CG"), &catalog()[37]);
  EXPECT_EQ(find_by_alias(""), nullptr);
  EXPECT_EQ(find_by_alias("_nv_ao1")->file, "m230ao1");
}

// A file key is the file name in upper case with ".DBF" added, so m001 becomes M001.DBF. The
// lookup takes either case but needs the extension. For the shared m2261 the row that stands first
// wins, CG5 at position 40 over CG4 at 455.
TEST(CatalogLookup, ByFileKeyTakesTheFirstRow) {
  EXPECT_EQ(find_by_alias("US")->file_key(), "M001.DBF");
  EXPECT_EQ(find_by_alias("CONF")->file_key(), "CONF.DBF");
  EXPECT_EQ(find_by_file_key("M2261.DBF")->alias, "CG5");
  EXPECT_EQ(find_by_file_key("m2261.dbf")->alias, "CG5");
  EXPECT_EQ(find_by_file_key("m230mv.DBF")->alias, "_NV_MV");
  EXPECT_EQ(find_by_file_key("M2261"), nullptr);
  EXPECT_EQ(find_by_file_key("M9999.DBF"), nullptr);
}

// Builds character fields with widths 1, 2, 3 and so on and no key position. As each width
// differs, a field that was swapped with another shows up when widths are compared.
FieldList fields(std::initializer_list<const char*> names) {
  FieldList out;
  int width = 1;
  for (const char* name : names) out.push_back({name, 'C', width++, 0, 0});
  return out;
}

// Picks out the key positions in field order; 0 marks a field outside the primary key.
std::vector<int> positions(const FieldList& list) {
  std::vector<int> out;
  for (const FieldDef& f : list) out.push_back(f.key_position);
  return out;
}

// A field's key position is its place in the key list, counted from 1, and the fields themselves
// stay in their order. With keys C037, C458, C033, the fields C033, C001, C037, C458 get 3, 0, 1,
// 2.
TEST(CatalogMarking, KeyFieldsByWholeNameInKeyOrder) {
  struct Case {
    const char* name;
    FieldList given;
    std::vector<std::string> keys;
    std::vector<int> expected;
  };
  // A key field that the list lacks still uses up its number: with keys C001 and C002 and C002
  // alone in the list, C002 gets 2, not 1.
  const std::vector<Case> cases = {
      {"key order, not field order",
       fields({"C033", "C001", "C037", "C458"}),
       {"C037", "C458", "C033"},
       {3, 0, 1, 2}},
      {"whole names only",
       fields({"C012", "C0120", "C012_FOR", "C042_036"}),
       {"C042_036", "C012_FOR"},
       {0, 0, 2, 1}},
      {"any case on either side", fields({"c490", "C456"}), {"C456", "c490"}, {2, 1}},
      {"key fields the list lacks are skipped", fields({"C002"}), {"C001", "C002"}, {2}},
      {"no key fields", fields({"C001", "C002"}), {}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldList marked = ALTERAR_ESTRUTURA_PARA_CHAVE_UNICA(c.given, c.keys);
    EXPECT_EQ(positions(marked), c.expected);
    // The sizes must agree before the loop indexes both lists. The names are compared as given, so
    // a field matched in another case must keep its own spelling.
    ASSERT_EQ(marked.size(), c.given.size());
    for (std::size_t i = 0; i < marked.size(); ++i) {
      EXPECT_EQ(marked[i].name, c.given[i].name);
      EXPECT_EQ(marked[i].width, c.given[i].width);
    }
  }
  // Only name, type, width and decimals survive: a stale key position is dropped.
  const FieldList given = {
      {"C451", 'D', 8, 0, 5}, {"c452", 'M', 10, 0, 0}, {"C453", 'N', 12, 2, 0}};
  // C451 comes in with key position 5 and leaves with 0, as it is not a key field now; "c452"
  // matches the key C452, gets 1 and stays in lower case.
  const FieldList marked = ALTERAR_ESTRUTURA_PARA_CHAVE_UNICA(given, {"C452"});
  EXPECT_EQ(marked,
            (FieldList{{"C451", 'D', 8, 0, 0}, {"c452", 'M', 10, 0, 1}, {"C453", 'N', 12, 2, 0}}));
}

// The last three arguments are results: the alias and description of the row found, and "S" or "N"
// for whether there was one. They start with other values so that a call that left them alone
// would show.
TEST(CatalogMarking, ByFileKey) {
  std::string alias = "before", description = "before", found = "?";
  const FieldList m001 = fields({"C001", "C002", "C004"});
  FieldList marked = CHAVE_UNICA_BD_N_BD("m001.dbf", m001, alias, description, found);
  EXPECT_EQ(found, "S");
  EXPECT_EQ(alias, "US");
  EXPECT_EQ(description, "Arquivo de Usuarios");
  EXPECT_EQ(positions(marked), (std::vector<int>{1, 0, 0}));

  // A row without key fields gives the list back as it came.
  FieldList given = {{"C451", 'D', 8, 0, 3}, {"C452", 'C', 20, 0, 0}};
  // Without key fields the marking is skipped altogether, so the old key position 3 on C451
  // survives here, whereas ALTERAR_ESTRUTURA_PARA_CHAVE_UNICA would have reset it to 0.
  marked = CHAVE_UNICA_BD_N_BD("M779.DBF", given, alias, description, found);
  EXPECT_EQ(found, "S");
  EXPECT_EQ(alias, "AO9");
  EXPECT_EQ(description, "Execucoes do velmo005");
  EXPECT_EQ(marked, given);

  marked = CHAVE_UNICA_BD_N_BD("M2261.DBF", given, alias, description, found);
  EXPECT_EQ(alias, "CG5");

  // The calls before have overwritten both strings, so they get fresh values here. For an unknown
  // file just the found flag changes, to "N", and the field list comes back as given.
  alias = "mine";
  description = "kept";
  marked = CHAVE_UNICA_BD_N_BD("M9999.DBF", m001, alias, description, found);
  EXPECT_EQ(found, "N");
  EXPECT_EQ(alias, "mine");
  EXPECT_EQ(description, "kept");
  EXPECT_EQ(marked, m001);
}

}  // namespace
}  // namespace velmo::data
