#pragma once
// The signals the terminal host handles. Every signal whose default action
// ends the process is handed to the ending (ending/ways_out.hpp), which
// removes a file being written aside, restores the terminal, puts back the
// default action and re-raises, so the exit status is the signal's. SIGHUP
// and SIGTERM while the program is at work that an ending would lose (a form
// being filled in or written, see saving/work_in_progress.hpp), and every
// other ending signal while the complete form is written and handed on, are
// only noted: the host carries them out in normal context, after saving the
// answers typed so far, or once the complete form is written and its send
// is over. SIGTSTP restores and stops, SIGCONT re-enters
// raw mode; SIGWINCH and SIGCONT wake the host's wait through a self-pipe.
// SIGXFSZ and SIGPIPE are ignored, so an over-long file or a vanished
// terminal is a failed write. Every handler runs on an alternate signal stack.

namespace host::terminal {

// Installs the handlers (once) and unblocks the signals they handle, whatever
// mask the program inherited. A signal that was ignored at start stays
// ignored, except the faults, which are always caught. A signal that ends
// the program is handed to `end_by_signal` (async-signal-safe, never
// returning): the ending's row for a signal.
bool InstallSignalHandlers(void (*end_by_signal)(int));

// The read end of the self-pipe: readable when a signal wants the host's attention.
int SignalWakeFd();

struct SignalEvents {
  bool resized = false;  // SIGWINCH
  bool resumed = false;  // SIGCONT: the terminal's content is unknown
};

// Empties the self-pipe and returns what happened since the last call.
SignalEvents TakeSignalEvents();

// The ending signal noted for the program's flow to carry out, 0 when none.
int RequestedEnding();

// A noted ending is due now: the program is not writing the complete form.
// Async-signal-safe.
bool EndingDue();

// Blocks the signals that end or stop the program, so the main flow's own
// final restore and exit are not cut short by a handler.
void BlockEndingSignals();

// Puts back the disposition `signal_number` had at start and raises it, so
// the status is the signal's. Async-signal-safe; returns only when the
// signal was ignored at start.
void RaiseWithOriginalAction(int signal_number);

}  // namespace host::terminal
