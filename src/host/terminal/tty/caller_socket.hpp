#pragma once
// The socket of a door's caller that the board hands over (DOOR32.SYS comm
// type 2): every byte to and from the caller goes over it in TELNET (the
// telnet room). No terminal stands behind it: no modes, no window size, no
// SIGHUP or SIGWINCH; the caller hanging up is the socket closing (end of
// file, a reset, a send that fails). The board keeps a descriptor of its
// own, so nothing here changes the description's flags: every receive and
// send is told not to wait instead (SendAll).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "telnet/telnet_reader.hpp"
#include "tty/write_all.hpp"

namespace host::terminal {

// Notes the caller's socket, once, before anything is sent (-1: the caller
// is not on a socket). Its descriptor is closed on exec, so no program the
// door runs keeps the caller's line open after the door.
void UseCallerSocket(int fd);
// The socket noted, -1 when none. Async-signal-safe.
int CallerSocketFd();

// `fd` is the caller's socket itself (a board may pass it as standard input,
// output and error as well). Async-signal-safe.
bool IsCallerSocket(int fd);

// Sends the second IAC of a pair that a send cut short, when one is owed:
// it goes before any other byte. True when none is owed any longer.
// Async-signal-safe.
bool SendOwedIac(int stall_timeout_ms);

// Text for the caller to read after the screen (the last words of an
// ending, a refusal), as a terminal in raw mode needs it: a LF without a CR
// before it as CR LF, each IAC doubled. Does nothing without a caller
// socket. Async-signal-safe.
void SendTextToCaller(std::string_view text, int stall_timeout_ms);

// The program's own reads and sends on the caller's socket.
class CallerSocket {
 public:
  explicit CallerSocket(int fd) : fd_(fd) {}
  int Fd() const { return fd_; }

  // Receives what is there now into `buffer`, the client's commands taken
  // out (and the refusals they call for sent): the count of the caller's
  // data bytes (0: none, or only commands came), or -1 when the caller has
  // hung up.
  long Receive(std::span<std::uint8_t> buffer);

  // Sends `data` as WriteAll writes (the stall time-out, `give_up`), each
  // IAC doubled, after what is owed; `written` counts the bytes of `data`.
  WriteResult Send(std::string_view data, int stall_timeout_ms, bool (*give_up)() = nullptr);

 private:
  // What is owed goes first: a pair's second IAC, then the refusals.
  WriteResult SendOwed(int stall_timeout_ms, bool (*give_up)());

  int fd_;
  telnet::TelnetReader reader_;
  std::string answers_;  // refusals owed to the client
  std::string wire_;     // the data being sent, escaped
};

}  // namespace host::terminal
