#pragma once
// What the environment says of the terminal's colours: COLORTERM, and the
// terminal type's name in TERM read against the table of terminal families.

#include <optional>
#include <string_view>

#include "profile/terminal_families.hpp"

namespace host::terminal {

// From the environment's TERM and COLORTERM (either may be null). A name the
// table does not know gets the 16 colours every colour terminal has.
ColourDepth DetectColourDepth(const char* term, const char* colorterm);

// The model a terminal type known to show no colour at all belongs to (a
// vt100, a vt220, a glass terminal), as our own text for a message; nothing
// for a colour terminal or one the table does not know, or when COLORTERM
// says the terminal has 24-bit colour after all.
std::optional<std::string_view> ColourlessModel(const char* term, const char* colorterm);

}  // namespace host::terminal
