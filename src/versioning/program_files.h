// The stamps (date, time, size) of the product's seven program files, kept in the first
// record of m226: scrambled in the reference fields, plain in the installed fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/environment.h"
#include "run/settings.h"

namespace velmo::versioning {

// On the server, stamps each program file that is present and not yet recorded.
void VERIFICA_OS_CAMPOS_DATA_HORA_DOS_ARQUIVOS_N_VERSAO(Run& run, int origin);

// The file's last write in local time ("HH:MM:SS") and its size in bytes.
bool PEGA_DADOS_DO_ARQUIVO_N_VERSAO(std::string_view file, console::Date& date, std::string& time,
                                    std::uintmax_t& size);

// Writes the record of one program file; the installed stamp is the file's own when absent.
void ATUALIZAR_NA_DATABASE_DADOS_DE_ARQUIVO_N_VERSAO(
    Run& run, std::string_view file, const console::Date& date, const std::string& time,
    std::uintmax_t size, const std::optional<console::Date>& installed_date = std::nullopt,
    const std::optional<std::string>& installed_time = std::nullopt);

// Writes the five fields of `file` into the current record; false (nothing written) when the
// name is not one of the seven.
bool GRAVAR_CAMPOS_DE_ARQUIVOS_NA_DATABASE_N_VERSAO(Run& run, std::string_view file,
                                                    const std::string& reference_date,
                                                    const std::string& reference_time,
                                                    const std::string& reference_size,
                                                    const console::Date& installed_date,
                                                    const std::string& installed_time);

}  // namespace velmo::versioning
