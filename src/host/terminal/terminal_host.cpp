#include "host/terminal/terminal_host.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/terminal/colour_detection.hpp"
#include "host/terminal/renderer.hpp"
#include "host/terminal/terminal_io.hpp"
#include "host/terminal/terminal_profile.hpp"
#include "host/terminal/terminal_restore.hpp"
#include "host/terminal/terminal_signals.hpp"
#include "host/terminal/tty_host.hpp"
#include "pc/machine.hpp"
#include "pc/services.hpp"

namespace host::terminal {
namespace {

[[noreturn]] void Refuse(const char* reason) {
  std::fprintf(stderr, "mlkapp: %s\n", reason);
  std::exit(1);
}

}  // namespace

void Run(void (*program)(), const Options& options) {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    Refuse("standard input and output must be a terminal");
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    Refuse("TERM is not set; an xterm-compatible terminal is needed");
  }
  if (std::strcmp(term, "dumb") == 0) {
    Refuse("this terminal (TERM=dumb) cannot show the screen; an xterm-compatible one is needed");
  }
  const char* colorterm = std::getenv("COLORTERM");
  if (const std::optional<std::string_view> model = ColourlessModel(term, colorterm);
      model && options.colours == ColourChoice::kDetect) {
    // The table's name for the model, not TERM: that is outside input, and
    // the message goes to the terminal.
    const std::string reason = "this terminal type (" + std::string(*model) +
                               ") shows no colour; a colour terminal is needed "
                               "(or --colours=16 if this one has colour)";
    Refuse(reason.c_str());
  }

  static TerminalIo io;
  io.Open();
  if (!SaveTerminal(io.InputFd(), io.OutputFd())) Refuse("the terminal's modes cannot be read");
  if (!InstallSignalHandlers()) Refuse("the signal handlers cannot be installed");
  if (!EnterRawMode()) Refuse("the terminal cannot be put in raw mode");

  const TerminalProfile profile = ProfileFor(options, term, colorterm);
  static TtyHost host(io, profile);
  static pc::Machine machine(host);
  pc::PowerOn power(machine);
  host.Start();
  program();
  host.Exit(machine, 0);
}

}  // namespace host::terminal
