#pragma once
// The terminal's own state, saved once at start and put back on every way
// out. RestoreTerminal may run from a signal handler at any moment: it is
// made of async-signal-safe calls over bytes prepared ahead of time.

#include "render/terminal_undo.hpp"

namespace host::terminal {

// Saves the modes of the terminal on `mode_fd` (the keyboard's); the restore
// writes its bytes to `output_fd`. False when `mode_fd` is no terminal.
bool SaveTerminal(int mode_fd, int output_fd);

// For output that is no terminal (a door's caller on pipes): there are no
// modes to save or set, but the restore still writes its bytes to `output_fd`.
void SaveOutputOnly(int output_fd);

// For a door's caller on a socket (caller_socket.hpp): no modes either; the
// restore is sent to the socket, after a second IAC a frame still owes.
void SaveSocketOutput(int socket_fd);

// Raw mode from the saved modes: no echo, no line editing, no signal
// characters (Ctrl-C is a byte), no flow control, no output processing.
// Async-signal-safe (SIGCONT re-enters it); does nothing once the final
// restore has begun.
bool EnterRawMode();

// The program's process group is the terminal's foreground one (or the
// terminal does not say). Async-signal-safe.
bool InForeground();

// Where the restore leaves the output position: the console's cursor of the
// last frame (1-based). Called only from the main flow of the program.
void SetRestorePosition(int column, int row);
// The column of that position: what is written after the restore starts on
// a fresh line of its own when it is not 1.
int RestoreColumn();

// What the renderer changed in the terminal beyond its cells, given back by
// the restore too. Called only from the main flow, before the frame that
// makes the change is written.
void SetRestoreUndo(const TerminalUndo& undo);

// A frame is being written; a restore that interrupts it first cancels any
// control sequence left unfinished.
void NoteFrameInFlight(bool in_flight);
// Async-signal-safe: the main flow is inside a frame's write (which may be
// blocked on a terminal that reads nothing).
bool FrameInFlight();

// Puts back the saved modes and leaves the cursor visible in the terminal's
// own shape, colours reset, synchronized output off and the output position
// set; keys typed and not read are dropped, so no escape sequence reaches the
// shell. Works from the background too (SIGTTOU is held off meanwhile). Does
// nothing when the terminal is not in raw mode, so it is safe to run twice.
void RestoreTerminal();

// As RestoreTerminal, for the program's end: raw mode is never entered again.
void FinalRestoreTerminal();

}  // namespace host::terminal
