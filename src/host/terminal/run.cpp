#include "host/terminal/run.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "cli/output_directory.hpp"
#include "door/door.hpp"
#include "host/terminal/terminal_host.hpp"
#include "host/terminal/terminal_text.hpp"
#include "pc/file_services.hpp"
#include "pc/machine.hpp"
#include "pc/services.hpp"
#include "profile/colour_detection.hpp"
#include "profile/terminal_profile.hpp"
#include "render/renderer.hpp"
#include "tty/terminal_io.hpp"
#include "tty/terminal_restore.hpp"
#include "tty/terminal_signals.hpp"

namespace host::terminal {
namespace {

// Ends as every way out does, without running the destructors of objects
// the host may have made by now.
[[noreturn]] void Refuse(const char* reason) {
  std::fprintf(stderr, "mlkapp: %s\n", reason);
  std::fflush(nullptr);
  _exit(1);
}

void RefuseUnsuitableTerminal(const Options& options, bool on_terminal, const char* term,
                              const char* colorterm) {
  if (!on_terminal) Refuse("standard input and output must be a terminal");
  if (term == nullptr || *term == '\0') {
    Refuse("TERM is not set; an xterm-compatible terminal is needed");
  }
  if (std::strcmp(term, "dumb") == 0) {
    Refuse("this terminal (TERM=dumb) cannot show the screen; an xterm-compatible one is needed");
  }
  if (const std::optional<std::string_view> model = ColourlessModel(term, colorterm);
      model && options.colours == ColourChoice::kDetect) {
    // The table's name for the model, not TERM: that is outside input, and
    // the message goes to the terminal.
    const std::string reason = "this terminal type (" + std::string(*model) +
                               ") shows no colour; a colour terminal is needed "
                               "(or --colours=16 if this one has colour)";
    Refuse(reason.c_str());
  }
}

// A door runs whatever the terminal says of itself: the drop file says what
// the caller has. A caller without ANSI is told so where the caller reads.
Door OpenDoorOrRefuse(const std::string& path, const std::optional<std::string>& output_dir) {
  DoorOpening opening = OpenDoor(path, output_dir);
  if (opening.no_ansi) {
    std::fwrite(kNoAnsiRefusal.data(), 1, kNoAnsiRefusal.size(), stdout);
    std::fflush(nullptr);
    _exit(1);
  }
  if (!opening.door) {
    // The path as typed may hold control bytes; the message goes to a terminal.
    Refuse((PrintableText(path) + ": " + opening.error).c_str());
  }
  return std::move(*opening.door);
}

// The glyphs go out as UTF-8: under a locale of another character set the
// terminal would show them as other letters, or take them for controls. An
// unset locale (C, POSIX) is the usual UTF-8 terminal whose user set none.
void RefuseOtherCharsets() {
  setlocale(LC_CTYPE, "");  // a locale that is not installed leaves the C locale
  const std::string codeset = nl_langinfo(CODESET);
  setlocale(LC_CTYPE, "C");  // the program itself runs in the C locale, as it always has
  if (const std::string refusal = CharsetRefusal(codeset); !refusal.empty()) {
    Refuse(refusal.c_str());
  }
}

// A descriptor of 0-2 left closed by the parent would be taken by the
// first file the program opens (the terminal, the self-pipe), and the report
// meant for standard error would land there.
void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened >= 0 && opened != fd) close(opened);  // taken meanwhile: nothing to fill
  }
}

}  // namespace

void Run(void (*program)(), const Options& options) {
  OpenClosedStandardDescriptors();  // before anything opens a file
  std::optional<Door> door;
  if (options.door_file) door = OpenDoorOrRefuse(*options.door_file, options.output_dir);
  const bool on_terminal = isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0;
  const char* term = std::getenv("TERM");
  const char* colorterm = std::getenv("COLORTERM");
  if (!door) RefuseUnsuitableTerminal(options, on_terminal, term, colorterm);
  const std::optional<std::string> output_dir = door ? door->output_dir : options.output_dir;
  if (output_dir) {
    int error = OutputDirectoryFault(*output_dir);
    if (error == 0) error = pc::SetOutputDirectory(*output_dir);
    if (error != 0) Refuse(OutputDirectoryRefusal(*output_dir, error).c_str());
  }
  // Callers of a board (and visitors of a web page) share the folder.
  if (options.no_clobber || door) pc::SetNamePolicy(pc::NamePolicy::kNeverReplace);
  const TerminalProfile profile = ProfileFor(options, EnvironmentOfProcess());
  if (!door && profile.glyphs == GlyphEncoding::kUtf8) RefuseOtherCharsets();

  static TerminalIo io;
  io.Open();
  if (on_terminal) {
    if (!SaveTerminal(io.InputFd(), io.OutputFd())) Refuse("the terminal's modes cannot be read");
  } else {
    SaveOutputOnly(io.OutputFd());  // a door's caller on pipes: no modes to set
  }
  if (!InstallSignalHandlers()) Refuse("the signal handlers cannot be installed");
  if (!EnterRawMode()) Refuse("the terminal cannot be put in raw mode");

  static TerminalHost host(io, profile);
  static pc::Machine machine(host);
  pc::PowerOn power(machine);
  if (door) host.SetAlarm(TimeLeftUs(door->drop_file), EndForTimeUp);
  host.Start();
  program();
  host.Exit(machine, 0);
}

}  // namespace host::terminal
