#include "tty/terminal_restore.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "sequences/control_sequences.hpp"
#include "telnet/telnet_escape.hpp"
#include "tty/caller_socket.hpp"
#include "tty/write_all.hpp"

namespace host::terminal {
namespace {

constexpr std::size_t kRestoreBytesCapacity = 1024;
// A stuck terminal gets this long without taking a byte before the restore gives up on it.
constexpr int kStuckWriteTimeoutMs = 200;

int g_mode_fd = -1;
int g_output_fd = -1;
termios g_saved_modes{};
std::atomic<bool> g_raw{false};  // a restore is due
bool g_output_only = false;
bool g_output_socket = false;  // the output is a door caller's socket
std::atomic<bool> g_final{false};
std::atomic<bool> g_frame_in_flight{false};

// Two slots, so a handler always reads a whole one while the main flow fills
// the other. Invariant: g_active_slot names a slot that is completely written.
struct RestoreBytes {
  char bytes[kRestoreBytesCapacity];
  std::size_t length;
};
RestoreBytes g_slots[2] = {};
std::atomic<int> g_active_slot{0};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the restore state is read from signal handlers");

void WriteBestEffort(const char* data, std::size_t size) {
  if (!g_output_socket) {
    WriteAll(g_output_fd, data, size, kStuckWriteTimeoutMs);
  } else if (SendOwedIac(kStuckWriteTimeoutMs)) {
    SendAll(g_output_fd, data, size, kStuckWriteTimeoutMs);
  }
}

}  // namespace

bool SaveTerminal(int mode_fd, int output_fd) {
  if (tcgetattr(mode_fd, &g_saved_modes) != 0) return false;
  g_mode_fd = mode_fd;
  g_output_fd = output_fd;
  SetRestorePosition(1, 1);
  return true;
}

void SaveOutputOnly(int output_fd) {
  g_output_fd = output_fd;
  g_output_only = true;
  SetRestorePosition(1, 1);
  g_raw.store(true);
}

void SaveSocketOutput(int socket_fd) {
  g_output_socket = true;
  SaveOutputOnly(socket_fd);
}

bool EnterRawMode() {
  if (g_final.load()) return false;
  if (g_output_only) {
    g_raw.store(true);
    return true;
  }
  if (g_mode_fd < 0) return false;
  termios raw = g_saved_modes;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(g_mode_fd, TCSANOW, &raw) != 0) return false;
  g_raw.store(true);
  return true;
}

bool InForeground() {
  const pid_t foreground = tcgetpgrp(g_mode_fd);
  return foreground < 0 || foreground == getpgrp();
}

namespace {

// What the restore gives back beyond the modes, and where it leaves the
// output position; the slot is made again whenever either changes.
std::string g_undo_bytes;
bool g_undo_synchronized_output = true;
bool g_undo_cursor_shape = true;
int g_restore_column = 1;
int g_restore_row = 1;

void FillNextSlot() {
  const int next = 1 - g_active_slot.load();
  RestoreBytes& slot = g_slots[next];
  // Synchronized output off, colours reset, the terminal's own cursor shape,
  // cursor shown, what the renderer changed given back, then the output
  // position and nothing after it. A terminal is sent only what its dialect has.
  std::string bytes;
  if (g_undo_synchronized_output) bytes.append(sequences::kSyncEnd);
  bytes.append(sequences::kResetPen);
  if (g_undo_cursor_shape) bytes.append(sequences::kCursorShapeDefault);
  bytes.append(sequences::kShowCursor);
  bytes.append(g_undo_bytes);
  bytes.append(sequences::kCsi)
      .append(std::to_string(g_restore_row))
      .append(";")
      .append(std::to_string(g_restore_column))
      .push_back(sequences::kCursorPosition);
  if (g_output_socket) {
    std::string wire;  // in TELNET: ready to be sent as it is, from a handler
    telnet::AppendEscaped(bytes, wire);
    bytes = std::move(wire);
  }
  slot.length = bytes.size() < sizeof slot.bytes ? bytes.size() : 0;
  std::memcpy(slot.bytes, bytes.data(), slot.length);
  g_active_slot.store(next);
}

}  // namespace

void SetRestorePosition(int column, int row) {
  g_restore_column = column;
  g_restore_row = row;
  FillNextSlot();
}

int RestoreColumn() {
  return g_restore_column;
}

void SetRestoreUndo(const TerminalUndo& undo) {
  g_undo_bytes = UndoBytes(undo);
  g_undo_synchronized_output = undo.synchronized_output;
  g_undo_cursor_shape = undo.cursor_shape;
  FillNextSlot();
}

void NoteFrameInFlight(bool in_flight) {
  g_frame_in_flight.store(in_flight);
}

bool FrameInFlight() {
  return g_frame_in_flight.load();
}

void RestoreTerminal() {
  if (!g_raw.exchange(false)) return;
  const int saved_errno = errno;
  // A program in the background would be stopped by SIGTTOU here, and a
  // signal ending it would never finish; blocked, the terminal takes the restore.
  sigset_t tty_output, previous;
  sigemptyset(&tty_output);
  sigaddset(&tty_output, SIGTTOU);
  sigprocmask(SIG_BLOCK, &tty_output, &previous);
  if (g_frame_in_flight.load()) {
    WriteBestEffort(&sequences::kCancel, 1);
  }
  const RestoreBytes& slot = g_slots[g_active_slot.load()];
  WriteBestEffort(slot.bytes, slot.length);
  if (!g_output_only) {
    // Unread input would otherwise reach the shell, escape sequences and all.
    tcflush(g_mode_fd, TCIFLUSH);
    tcsetattr(g_mode_fd, TCSANOW, &g_saved_modes);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = saved_errno;
}

void FinalRestoreTerminal() {
  g_final.store(true);
  RestoreTerminal();
}

}  // namespace host::terminal
