#pragma once
// Running the program on the terminal on standard input and output, with a
// command line that has been checked: the terminal set up, and the terminal
// host started.

#include "cli/command_line.hpp"

namespace host::terminal {

// Runs `program` on a machine shown on the terminal as `command_line` asks;
// the program ends through the PC's exit service, so this never returns.
[[noreturn]] void Run(void (*program)(), const cli::CheckedCommandLine& command_line);

}  // namespace host::terminal
