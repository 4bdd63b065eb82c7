#pragma once
// The first step of a start-up: standard input, output and error made sure.

namespace host::terminal {

// Opens /dev/null on each of the descriptors 0-2 the parent left closed. One
// left closed would be taken by the first file the program opens (the drop
// file, the terminal, the self-pipe), and the report meant for standard error
// would land there. Called before anything opens a file.
void OpenClosedStandardDescriptors();

}  // namespace host::terminal
