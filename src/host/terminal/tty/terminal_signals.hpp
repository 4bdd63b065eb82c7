#pragma once
// The signals the terminal host handles. Every signal whose default action
// ends the process restores the terminal, removes a file being written aside,
// puts back the default action and re-raises, so the exit status is the
// signal's. SIGHUP and SIGTERM while the program is at work that an ending
// would lose (a form being filled in or written, see pc/work_in_progress.hpp)
// are only noted: the host carries them out in normal context, after saving
// the answers typed so far, or once the complete form is written. SIGTSTP
// restores and stops, SIGCONT re-enters raw mode; SIGWINCH and SIGCONT wake
// the host's wait through a self-pipe. SIGXFSZ and SIGPIPE are ignored, so
// an over-long file or a vanished terminal is a failed write. Every handler
// runs on an alternate signal stack.

namespace host::terminal {

// Installs the handlers (once) and unblocks the signals they handle, whatever
// mask the program inherited. A signal that was ignored at start stays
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

// Carries out a SIGHUP or SIGTERM that was noted, unless the complete form is
// still being written (then it is carried out when the writing is done).
// Normal context only; returns when there is nothing to carry out.
void ActOnRequestedEnding();

// Blocks the signals that end or stop the program, so the main flow's own
// final restore and exit are not cut short by a handler.
void BlockEndingSignals();

// Ends the program as `signal_number` would, from normal context: the answers
// of a form being filled in are saved (a line on standard error if they
// cannot be), then the final restore, the disposition found at start, the
// signal re-raised; exit status 1 if it does not end the process (it was
// ignored at start).
[[noreturn]] void EndAsSignal(int signal_number);

}  // namespace host::terminal
