#pragma once
// The program itself: start-up, the main loop over the menu, and the shutdown
// with the closing picture. Hosts run it; it ends through the PC's exit.

// The whole program. Ends with exit code 0 once Quit is chosen.
[[noreturn]] void RunProgram();
