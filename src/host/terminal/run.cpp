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
void OpenCallersLine(TerminalIo& io, const cli::CheckedCommandLine& command_line) {
  const door::CommType comm_type =
      command_line.door ? command_line.door->drop_file.comm_type : door::CommType::kLocal;
  switch (comm_type) {
    case door::CommType::kTelnet:
      io.OpenCallerSocket(command_line.door->drop_file.comm_handle);
      SaveSocketOutput(io.OutputFd());
      return;
    case door::CommType::kSerial:
      io.OpenSerial(command_line.door->drop_file.comm_handle);
      break;
    case door::CommType::kLocal:
      io.Open();
      break;
  }
  if (command_line.on_terminal) {
    if (!SaveTerminal(io.InputFd(), io.OutputFd())) {
      cli::RefuseToRun("the terminal's modes cannot be read");
    }
  } else {
    SaveOutputOnly(io.OutputFd());  // a door's caller on pipes: no modes to set
  }
}

}  // namespace

void Run(void (*program)(), const cli::CheckedCommandLine& command_line) {
  static TerminalIo io;
  OpenCallersLine(io, command_line);
  if (!InstallEndings()) cli::RefuseToRun("the signal handlers cannot be installed");
  if (!EnterRawMode()) cli::RefuseToRun("the terminal cannot be put in raw mode");

  static TerminalHost host(io, command_line.profile);
  static pc::Machine machine(host);
  pc::PowerOn power(machine);
  if (command_line.door) {
    host.RunAsDoor(door::TimeLeftUs(command_line.door->drop_file), door::EndForTimeUp);
    // A caller on the board's socket is sent every last word already.
    if (CallerSocketFd() < 0) SayEndReportToCaller(io.OutputFd());
  }
  host.Start();
  program();
  host.Exit(machine, 0);
}

}  // namespace host::terminal
