// The configuration form: it makes sure velmo.ini exists and connects at start, and creates
// or repairs the file with the operator, testing the connection before anything is written.
#pragma once

#include <string_view>

#include "config/form_state.h"
#include "console/form.h"
#include "run/settings.h"

namespace velmo::config {

inline constexpr const char* kSavedNotice =
    "Arquivo de Configuracao gravado, entre novamente no sistema";

// With velmo.ini present, connects (CONECTOU_COM_O_BANCO_DE_DADOS); when the file is missing
// or does not connect, opens the form. Ends the program after a save, or when the operator
// leaves the form and answers S to "Finalizar". Returns whether the run is connected.
bool POSSUI_OU_CRIA_VELMO_INI_N_VERSAO(Run& run);

// The form in repair ("01") or create ("02") mode. Returns false when the operator leaves it
// with Esc; after a save the program ends (console::ProgramEnd, status 0).
bool CRIAR_O_ARQ_VELMO_INI(Run& run, std::string_view code);

// The two halves of one pass of the form, for CRIAR_O_ARQ_VELMO_INI and its tests.
// Draws the whole screen from the current values and lets the operator edit them, the cursor
// starting on the role entry.
console::FormResult edit_form(FormState& state);
// Tests the confirmed values against the server; when they connect, writes velmo.ini and the
// history record, tells the operator and ends the program. Returns only when nothing was
// saved, with the values as the operator typed them.
void save_form(FormState& state);

}  // namespace velmo::config
