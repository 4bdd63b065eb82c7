#pragma once
// The terminal host: puts the emulated PC on the terminal on standard input
// and output.

#include "host/terminal/options.hpp"

namespace host::terminal {

// Runs `program` on a machine shown on the terminal as `options` ask; the
// program ends through the PC's exit service, so this never returns.
[[noreturn]] void Run(void (*program)(), const Options& options);

}  // namespace host::terminal
