// The start screen and the pieces of a form screen: title row, work frame, help bar.
#pragma once

#include <string_view>

#include "console/console.h"

namespace velmo::console {

void COMECAR_TELA_INICIAL_N_VERSAO(Console& con);
void G_TELA(Console& con, std::string_view title, std::string_view code);
void G_LIMPA(Console& con);
void G_BARHLP(Console& con, int code, int unused = 0);

}  // namespace velmo::console
