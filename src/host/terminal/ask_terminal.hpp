#pragma once
// The start-up probe on the terminal itself: the questions of
// profile/terminal_probe.hpp sent, and the answers read from the tty.

#include "profile/terminal_probe.hpp"
#include "tty/wait.hpp"

namespace host::terminal {

class KeyInput;
class TerminalIo;

// Sends the questions and reads the answers until the DA1 answer or the
// bound. Keys typed meanwhile stay in `input` for the program; the replies
// never reach it. Ending signals take their course as at any other time;
// a resize waits for the host.
// `clock` is the host's, the one `input` is fed by.
ProbeAnswers AskTerminal(TerminalIo& io, KeyInput& input, const ProbeQuestions& questions,
                         const HostClock& clock);

}  // namespace host::terminal
