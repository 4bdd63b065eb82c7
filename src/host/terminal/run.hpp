#pragma once
// Running the program on the caller's terminal as the settings say: the
// terminal set up, and the terminal host started.

#include <string_view>

#include "host/terminal/run_settings.hpp"

namespace host::terminal {

// Runs `program` on a machine shown on the terminal as `settings` say; the
// program ends through the PC's exit service, so once it runs this never
// returns. It returns only when the terminal cannot be set up, with why
// (the caller refuses to run with it).
std::string_view Run(void (*program)(), const RunSettings& settings);

}  // namespace host::terminal
