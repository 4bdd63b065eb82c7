#pragma once
// Running the program on the terminal on standard input and output: the
// refusals, the terminal set up, and the terminal host started.

#include "cli/options.hpp"

namespace host::terminal {

// Runs `program` on a machine shown on the terminal as `options` ask; the
// program ends through the PC's exit service, so this never returns.
[[noreturn]] void Run(void (*program)(), const Options& options);

}  // namespace host::terminal
