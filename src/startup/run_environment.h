// The run-time environment and the platform settings that start-up fixes for the whole run.
#pragma once

#include <string>

#include "run/settings.h"

namespace velmo::startup {

// Deleted records hidden, exact comparison, confirm, bell and scoreboard off, dates as
// dd/mm/yyyy, five decimals, and the rest of the environment the run relies on.
void PREPARA_AMBIENTE(Run& run);

// The platform settings (Windows paths, data in the SQL database) and the data-layer settings.
void PEGA_DADOS_DO_SISTEMA(Run& run);

// The launcher's kind: "G", it applies a version package.
std::string QUAL_EXECUTAVEL_GERAR();

}  // namespace velmo::startup
