// What the operator is told when the database server itself fails the run: it went silent, the
// connection was lost, the database takes no changes, or it refused a statement. Each is an
// alert in the system's words and the orderly stop (status 1); the details are in sql1.log.
#pragma once

#include "data/sqldriver/types.h"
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

// Whether the failure ends the run whatever the routine was doing: nothing more can be done on
// the connection (silent, lost) or in the database (read-only).
bool ends_the_run(const sqldriver::Error& error);

// The alert for `error`, its details in sql1.log, and the orderly stop.
[[noreturn]] void stop_on_database_failure(Run& run, const sqldriver::Error& error);

// The same for a failure that is not the database's (a bug, memory exhausted): told in
// Portuguese too, its English text kept in sql1.log only.
[[noreturn]] void stop_on_run_failure(Run& run, const std::string& what);

}  // namespace velmo::data
