#include "host/terminal/run.hpp"

#include "door/door.hpp"
#include "ending/ending.hpp"
#include "host/terminal/terminal_host.hpp"
#include "pc/machine.hpp"
#include "pc/services.hpp"
#include "tty/caller_socket.hpp"
#include "tty/terminal_io.hpp"
#include "tty/terminal_restore.hpp"

namespace host::terminal {
namespace {

// The caller's line: standard input and output, or the descriptor a door's
// board hands over (a serial line, a socket in TELNET, with no modes at all).
// Answers why it cannot be used, or nothing.
std::string_view OpenCallersLine(TerminalIo& io, const RunSettings& settings) {
  switch (settings.line) {
    case CallerLine::kTelnetSocket:
      io.OpenCallerSocket(settings.line_fd);
      SaveSocketOutput(io.OutputFd());
      return {};
    case CallerLine::kSerial:
      io.OpenSerial(settings.line_fd);
      break;
    case CallerLine::kStandard:
      io.Open();
      break;
  }
  if (!settings.on_terminal) {
    SaveOutputOnly(io.OutputFd());  // a door's caller on pipes: no modes to set
    return {};
  }
  if (!SaveTerminal(io.InputFd(), io.OutputFd())) return "the terminal's modes cannot be read";
  return {};
}

}  // namespace

std::string_view Run(void (*program)(), const RunSettings& settings) {
  static TerminalIo io;
  if (const std::string_view refusal = OpenCallersLine(io, settings); !refusal.empty()) {
    return refusal;
  }
  if (!InstallEndings()) return "the signal handlers cannot be installed";
  if (!EnterRawMode()) return "the terminal cannot be put in raw mode";

  static TerminalHost host(io, settings.profile);
  static pc::Machine machine(host);
  pc::PowerOn power(machine);
  if (settings.door_time_left_us) {
    host.RunAsDoor(*settings.door_time_left_us, door::EndForTimeUp);
    // A caller on the board's socket is sent every last word already.
    if (CallerSocketFd() < 0) SayEndReportToCaller(io.OutputFd());
  }
  host.Start();
  program();
  host.Exit(machine, 0);
}

}  // namespace host::terminal
