// Keeps the tables in which the product records its own versions and program files up to
// date: the fields of m226 and the tables m701 and m779.
#pragma once

#include "data/sqldriver/driver.h"
#include "run/settings.h"

namespace velmo::versioning {

// The fields that this version expects in each table, in the order they are added.
const sqldriver::FieldList& m226_fields();
const sqldriver::FieldList& m701_fields();
const sqldriver::FieldList& m779_fields();

// Runs every step on every start; each step leaves a table alone when it already has what
// the step asks for. `origin` is handed on to the program-file records.
void CONFERIR_SE_TEM_OS_CAMPOS_DE_CONTROLE_DE_VERSOES_N_VERSAO(Run& run, int origin);

void ATUALIZAR_OS_CAMPOS_DO_ARQUIVO_M226_N_VERSAO(Run& run);
void ATUALIZAR_ARQUIVO_M701_N_VERSAO(Run& run);
void INCLUIR_ARQUIVO_M779_N_VERSAO(Run& run);

}  // namespace velmo::versioning
