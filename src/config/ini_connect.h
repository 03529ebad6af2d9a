// The run's database connection at start, from the database block of velmo.ini.
#pragma once

#include "run/settings.h"

namespace velmo::config {

inline constexpr const char* kConnectionRefused = " Erro de Conexao , olhe o sql1.log ";

// Reads the database block, connects through the table driver and leaves NCNN and the
// settings of the open connection in the run. False when the file holds no block or the
// driver refuses; the operator has been told on the footer row either way.
bool CONECTOU_COM_O_BANCO_DE_DADOS(Run& run);

}  // namespace velmo::config
