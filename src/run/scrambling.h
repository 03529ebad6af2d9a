// The scrambling of values kept outside the tables (velmo.ini, its history file, the start
// marker, the program-file records) and the keys it is used with. The transform is symmetric:
// scrambling a scrambled value with the same key gives the value back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "console/environment.h"
#include "run/settings.h"

namespace velmo::run {

// The transform of `value` under `key` with the generator constant `generator`. A key of fewer
// than 2 bytes gives the empty text. The result has the length of `value`; any byte may occur.
std::string CRIPTOGRAFA_DADO(std::string_view value, std::string_view key, std::uint16_t generator);
// The same with the generator of the run's deployment settings.
std::string CRIPTOGRAFA_DADO(const Run& run, std::string_view value, std::string_view key);

// An unscrambled stored value: text for the wanted kind "C" (and for any stored kind other
// than "C"), a date for the wanted kind "D".
using StoredValue = std::variant<std::string, console::Date>;

// Unscrambles a value stored in kind `stored_kind` ("C") and returns it as `wanted_kind` ("C"
// text, "D" date). Leading blanks, tabs, line feeds and carriage returns and trailing blanks of
// `stored` are dropped first: they are the padding of fixed-width fields. A wanted kind other
// than "C" or "D" is a caller's fault: the notice "nao definido", then the run ends (status 1).
StoredValue PEGA_CRIPTOGRAFADO_DADO(Run& run, std::string_view stored, std::string_view stored_kind,
                                    std::string_view wanted_kind, std::string_view key);

// The key settings V_SENHA_B_D, V_SENHA_ARQUIVOS_VERSOES_NO_SITE and V_SENHA_DO_ZIP from the
// deployment settings.
void SENHAS_PARA_CRIPTOGRAFAR_N_VERSAO(Run& run);

}  // namespace velmo::run
