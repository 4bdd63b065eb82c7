#pragma once
// The terminal host: puts the emulated PC on the terminal on standard input
// and output.

namespace host::terminal {

// Runs `program` on a machine shown on the terminal; the program ends through
// the PC's exit service, so this never returns.
[[noreturn]] void Run(void (*program)());

}  // namespace host::terminal
