#pragma once
// The terminal's descriptors as the host uses them: its own non-blocking
// descriptions of the terminals on standard input and output (so the
// shell's descriptions keep their flags), whole writes, and the window size.
// A door's caller may instead be on a descriptor the board hands over: a
// serial line, or a socket spoken to in TELNET (caller_socket.hpp).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "tty/caller_socket.hpp"
#include "tty/write_all.hpp"

namespace host::terminal {

struct TerminalSize {
  int columns = 0;  // 0 and 0: the terminal does not say
  int rows = 0;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

enum class ReadOutcome { kData, kNothing, kGone };

// A new open file description of the terminal or the pipe on `fd` (a door's
// caller may be on pipes, standard error may be one), non-blocking, so that
// no write of the host's ever blocks: a board or a reader of standard error
// that stops reading must not hold off an ending. -1 for anything else
// (a file, which never holds a write up for long). Async-signal-safe.
int OpenNonBlockingDescription(int fd);

class TerminalIo {
 public:
  TerminalIo() = default;
  TerminalIo(const TerminalIo&) = delete;
  TerminalIo& operator=(const TerminalIo&) = delete;
  ~TerminalIo();

  // Precondition: standard input and output are terminals.
  void Open();

  // A door's caller on a serial line the board hands over: `fd` both ways,
  // as Open takes a terminal.
  void OpenSerial(int fd);

  // A door's caller on a socket the board hands over: `fd` both ways, in
  // TELNET. Noted for the restore and the last words too (UseCallerSocket).
  void OpenCallerSocket(int fd);

  // Uses descriptors the caller opened and closes, non-blocking as Open's
  // are (a pseudo-terminal a test drives, say).
  void Adopt(int input_fd, int output_fd);

  int InputFd() const { return input_fd_; }
  int OutputFd() const { return output_fd_; }
  TerminalSize Size() const;

  // Writes all of `bytes`, waiting whenever the terminal takes nothing, for
  // as long as it takes. False when the terminal has gone away (EIO, EPIPE,
  // ...), or when an ending is due (EndingDue) while it waits.
  bool Write(std::string_view bytes);

  // Writes as much of `bytes` as the terminal takes now, never waiting.
  WriteResult WriteNow(std::string_view bytes);

  // Reads what is ready now into `buffer`; `length` is set on kData.
  ReadOutcome Read(std::span<std::uint8_t> buffer, std::size_t& length);

 private:
  int input_fd_ = 0;
  int output_fd_ = 1;
  bool owns_input_ = false;
  bool owns_output_ = false;
  std::optional<CallerSocket> socket_;
};

}  // namespace host::terminal
