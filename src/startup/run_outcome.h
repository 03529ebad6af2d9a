// How a run ended, as one word of a small fixed vocabulary that the history keeps for programs
// to read, and the Portuguese the status view shows for it.
#pragma once

#include <string>
#include <string_view>

namespace velmo::startup {

// The only word that means the package was applied.
inline constexpr std::string_view kApplied = "applied";
// Never written: the view's word for a row without an end (killed, lost its machine, or still
// running).
inline constexpr std::string_view kInterrupted = "interrupted";

// The word for a run that ended with `last_message` on the screen; `signalled` when a stop
// signal ended it; `connected` whether it had its database connection.
std::string_view outcome_of(std::string_view last_message, bool signalled, bool connected);

// The word's Portuguese for the operator; the word itself when it is none of the vocabulary.
std::string outcome_label(std::string_view outcome);

}  // namespace velmo::startup
