// How the alert box breaks its text into lines; the box itself is alert_box() in messages.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmo::console {

// Every ";" starts a new line; a line that grows past three quarters of the widest line
// (57 of 76) is broken at its last blank, or failing that near the widest line.
std::vector<std::string> alert_lines(std::string_view text);

// The lines the text itself gives, before the box breaks any: every ";" starts one, so none
// holds a ";".
std::vector<std::string> alert_text_lines(std::string_view text);

}  // namespace velmo::console
