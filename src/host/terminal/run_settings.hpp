#pragma once
// What the terminal host is told at start: where the caller is and what the
// terminal is taken to be. Whoever reads the command line fills it in; the
// host asks nothing of the command line itself.

#include <cstdint>
#include <optional>

#include "profile/terminal_profile.hpp"

namespace host::terminal {

// The line the caller is on.
enum class CallerLine {
  kStandard,      // standard input and output
  kSerial,        // a descriptor a door's board hands over, a terminal or pipes
  kTelnetSocket,  // a door caller's TCP socket, spoken to in TELNET
};

struct RunSettings {
  CallerLine line = CallerLine::kStandard;
  int line_fd = -1;  // kSerial, kTelnetSocket: the board's descriptor
  // The line is a terminal, whose modes are saved and set (a door's caller
  // may be on pipes or a socket, which have none).
  bool on_terminal = false;
  TerminalProfile profile;  // before the terminal is asked
  // Running as a door: the caller's time left, after which the door ends.
  std::optional<std::int64_t> door_time_left_us;
};

}  // namespace host::terminal
