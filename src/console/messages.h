// Everything the system says to the operator: footer messages, the yes/no question, the
// alert box, the progress messages and the stops that end the run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace velmo::console {

void G_MENS(Console& con, std::string_view text, bool beep = false);
void G_ERRO(Console& con, std::string_view text);
// G_ERRO before another attempt at what someone else holds: its four seconds are the pause
// between attempts, so they hold a scripted run too.
void retry_notice(Console& con, std::string_view text);
bool G_CONF(Console& con, std::string_view question);
void G_CENTRA(Console& con, std::string_view text);
void MENS(Console& con, std::string_view text);
void MENSAGEM_NO_RODAPE(Console& con, std::string_view text = {});
void ALERTA(Console& con, std::string_view text);
bool G_F2NAO();
[[noreturn]] void G__CANCEL(Console& con);
[[noreturn]] void G_FIM(Console& con);

// The alert box: returns the chosen button (from 1), or 0 for Esc.
int alert_box(Console& con, std::string_view text, const std::vector<std::string>& buttons);

// The orderly stop of the data layer with exit status `status`, tables and connection closed on
// the way out.
[[noreturn]] void stop_run(Console& con, int status);

}  // namespace velmo::console
