// The version-control structure upgrade that every start runs before a package is applied.
#include "versioning/version_control.h"

#include "console/messages.h"
#include "data/sqldriver/driver.h"
#include "data/structure.h"
#include "versioning/program_files.h"

namespace velmo::versioning {

using sqldriver::FieldDef;
using sqldriver::FieldList;

namespace {

// Shorthands for the lists below: each fixes the type letter and a zero last member, so an entry
// gives just its name and, for C, its width. D is 8 wide, the length of the yyyymmdd text that
// dtos() yields for the installed dates.
FieldDef C(const char* name, int width) { return {name, 'C', width, 0}; }
FieldDef D(const char* name) { return {name, 'D', 8, 0}; }
FieldDef M(const char* name) { return {name, 'M', 10, 0}; }

// An alias that is not open is skipped, so a step can run whatever the caller had open; nothing
// here reopens it.
void close_if_open(Run& run, std::string_view alias) {
  if (run.db.is_open(alias)) run.db.close(alias);
}

}  // namespace

// Built on the first call and shared afterwards. Names and widths must agree with kProgramFiles:
// velmo005.exe, for example, keeps its reference stamp in C33144 (12), C33145 (8) and C33146 (15),
// and its installed stamp in C5155 (date) and C5160 (8). A file with one of its five fields absent
// from the table is passed over by the stamping pass.
const FieldList& m226_fields() {
  static const FieldList fields = {
      C("C512441", 40), C("C512442", 40), C("C512443", 40), C("C512444", 40), C("C512445", 40),
      C("C512446", 40), C("C512447", 40), C("C512448", 40), C("C512449", 40), C("C512440", 40),
      C("C33144", 12),  C("C33145", 8),   C("C33146", 15),  C("C33147", 12),  C("C33148", 8),
      C("C33149", 15),  C("C33150", 12),  C("C33151", 8),   C("C33152", 15),  C("C33153", 12),
      C("C33154", 8),   C("C33155", 15),  C("C33156", 3),   C("C33157", 12),  C("C33158", 8),
      C("C33159", 15),  D("C5155"),       D("C5156"),       D("C5157"),       D("C5158"),
      D("C5159"),       C("C5160", 8),    C("C5161", 8),    C("C5162", 8),    C("C5163", 8),
      C("C5164", 8),    C("C5165", 12),   C("C5166", 8),    C("C5167", 15),   D("C5168"),
      C("C5169", 8),    C("C5170", 12),   C("C5171", 8),    C("C5172", 15),   D("C5173"),
      C("C5174", 8),
  };
  return fields;
}

const FieldList& m701_fields() {
  static const FieldList fields = {C("C001", 3), D("C262"),     C("C263", 8),
                                   C("C345", 9), C("C346", 20), C("C347", 60)};
  return fields;
}

const FieldList& m779_fields() {
  static const FieldList fields = {D("C451"),    C("C452", 8),  D("C453"),
                                   C("C454", 8), C("C455", 18), M("C456")};
  return fields;
}

void ATUALIZAR_OS_CAMPOS_DO_ARQUIVO_M226_N_VERSAO(Run& run) {
  close_if_open(run, "CG");
  data::ALTERAR_TABELA_N_ATUALIZAR(run, "m226", m226_fields(), {}, {}, "S");
}

// One list serves both calls: the first is for a database without m701, the second for an m701
// that lacks some of the fields.
void ATUALIZAR_ARQUIVO_M701_N_VERSAO(Run& run) {
  close_if_open(run, "AH1");
  data::INCLUIR_TABELA_N_ATUALIZAR(run, "m701", m701_fields());
  data::ALTERAR_TABELA_N_ATUALIZAR(run, "m701", m701_fields(), {}, {}, "S");
}

void INCLUIR_ARQUIVO_M779_N_VERSAO(Run& run) {
  data::INCLUIR_TABELA_N_ATUALIZAR(run, "m779", m779_fields());
}

void CONFERIR_SE_TEM_OS_CAMPOS_DE_CONTROLE_DE_VERSOES_N_VERSAO(Run& run, int origin) {
  console::MENSAGEM_NO_RODAPE(run.con, "Conferindo Estrutura de Tabelas");
  ATUALIZAR_OS_CAMPOS_DO_ARQUIVO_M226_N_VERSAO(run);
  // The program-file records live in fields that the step above adds.
  VERIFICA_OS_CAMPOS_DATA_HORA_DOS_ARQUIVOS_N_VERSAO(run, origin);
  // By now the pass above, on a server, has committed its stamps.
  ATUALIZAR_ARQUIVO_M701_N_VERSAO(run);
  INCLUIR_ARQUIVO_M779_N_VERSAO(run);
}

}  // namespace velmo::versioning
