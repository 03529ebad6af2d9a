// Creating missing tables and adding fields to existing ones, idempotently.
#pragma once

#include <string_view>

#include "data/sqldriver/driver.h"
#include "run/settings.h"

namespace velmo::data {

void INCLUIR_TABELA_N_ATUALIZAR(Run& run, std::string_view table,
                                const sqldriver::FieldList& fields);

void ALTERAR_TABELA_N_ATUALIZAR(Run& run, std::string_view table, const sqldriver::FieldList& add,
                                const sqldriver::FieldList& alter = {},
                                const sqldriver::FieldList& remove = {},
                                std::string_view hide = "N");

// Position (from 1) of the first field of `fields` named exactly `name` trimmed; 0 when none.
int PROC_CAMPO(const sqldriver::FieldList& fields, std::string_view name);

}  // namespace velmo::data
