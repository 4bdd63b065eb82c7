#pragma once
// The signals the terminal host handles. Those that end the program restore
// the terminal, put back the default action and re-raise, so the exit status
// is the signal's; SIGTSTP restores and stops, SIGCONT re-enters raw mode;
// SIGWINCH and SIGCONT wake the host's wait through a self-pipe. Every
// handler runs on an alternate signal stack.

namespace host::terminal {

// Installs the handlers (once). A signal that was ignored at start stays
// ignored, except the faults, which are always caught.
bool InstallSignalHandlers();

// The read end of the self-pipe: readable when a signal wants the host's attention.
int SignalWakeFd();

struct SignalEvents {
  bool resized = false;  // SIGWINCH
  bool resumed = false;  // SIGCONT: the terminal's content is unknown
};

// Empties the self-pipe and returns what happened since the last call.
SignalEvents TakeSignalEvents();

// Blocks the signals that end or stop the program, so the main flow's own
// final restore and exit are not cut short by a handler.
void BlockEndingSignals();

// Ends the program as `signal_number` would: final restore, the disposition
// found at start, the signal re-raised; exit status 1 if it does not end the
// process (it was ignored at start).
[[noreturn]] void EndAsSignal(int signal_number);

}  // namespace host::terminal
