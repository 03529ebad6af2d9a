// How a run ends on a failure its routines could not get past. When the database server itself
// fails the run (it went silent, the connection was lost, the database takes no changes, or it
// refused a statement no routine handles) the alert says which.
#pragma once

#include <functional>

#include "run/settings.h"

namespace velmo::data {

inline constexpr const char* kServerSilent =
    "O servidor de banco de dados nao responde;olhe o sql1.log";
inline constexpr const char* kConnectionLost =
    "Perdeu a conexao com o Banco de Dados;olhe o sql1.log";
inline constexpr const char* kDatabaseReadOnly =
    "O Banco de Dados esta somente para leitura;olhe o sql1.log";
inline constexpr const char* kDatabaseFailed = "Erro no Banco de Dados;olhe o sql1.log";
inline constexpr const char* kRunFailed =
    "Erro inesperado, a execucao foi interrompida;olhe o sql1.log";

// Runs `work`, the run's routines, and ends the run in order whatever failure none of them got
// past: a database failure that leaves nothing more to do, or any other. The operator gets an
// alert in the system's words and the orderly stop (status 1); the details, in English, go
// to sql1.log only.
void stopping_on_failure(Run& run, const std::function<void()>& work);

}  // namespace velmo::data
