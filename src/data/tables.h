// Opening the product's tables by alias, building their index tags, locking records.
#pragma once

#include <string_view>

#include "run/settings.h"

namespace velmo::data {

// Opens one of the eight tables of start-up and upkeep; true when this call opened it (the
// caller then closes it), false when it was open already. The table is current afterwards.
bool G_CALLEXE_ABRE(Run& run, std::string_view alias);

// Opens the catalog row of `alias` (flags "S"/"N"), building its index tags when it has none.
void ABRIR_ARQ(Run& run, std::string_view alias, std::string_view open_for_use,
               std::string_view rebuild, std::string_view messages);

// ABRIR_ARQ for a table that may not be there yet, for a row that shows no opening message
// unasked: false, with nothing opened and nothing shown, when the table is missing. Table
// upkeep opens this way first, so that a table that is there costs no separate look-up.
bool open_if_present(Run& run, std::string_view alias, std::string_view open_for_use,
                     std::string_view rebuild, std::string_view messages);

// Tries once to lock the current record: false when locked now, true (after the operator's
// notice) when another station holds it. Callers loop until it gives false.
bool G_EM_USO(Run& run);

// Releases every lock of the current table.
void G_DESTRAVA(Run& run);

}  // namespace velmo::data
