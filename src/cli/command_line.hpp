#pragma once
// The command line read and checked in one pass, before anything touches the
// terminal: the options, a door's drop file, the output directory, the
// terminal on standard input and output, and the locale. What comes out has
// been checked, and the program runs with it without asking again. A wrong
// command line, --help, --version and every refusal end the program here,
// the terminal untouched.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/options.hpp"
#include "door/door.hpp"
#include "host/terminal/run_settings.hpp"
#include "saving/file_services.hpp"
#include "send/hand_off/hand_off.hpp"

namespace cli {

// What the program runs with, as plain values: reading the command line
// changes nothing; the start-up (shell/main.cpp) applies them in order.
struct CheckedCommandLine {
  Options options;
  std::optional<door::Door> door;  // running as a door: the drop file read
  // Where files are written (a door's drop file may say); checked, not yet
  // set for the file services. None: the current directory.
  std::optional<std::string> output_dir;
  // Callers of a board (and visitors of a web page) share the folder.
  saving::NamePolicy name_policy = saving::NamePolicy::kReplace;
  // With --send: how each application written is handed to mlkapp-send.
  std::optional<send::HandOffPlan> hand_off;
  // What the terminal host is told: the caller's line, the profile, a door's time.
  host::terminal::RunSettings run;
};

// Reads the arguments after the program's name. Prints the help or the
// version and ends with 0 (1 where standard output does not take it), or
// names what is wrong and ends with 2; otherwise returns the options.
Options ReadCommandLine(std::span<const char* const> arguments);

// Checks the options against the drop file, the output directory, the
// terminal and the locale: refuses in one line and ends with 1, or returns
// what the program runs with.
CheckedCommandLine CheckCommandLine(const Options& options);

// Refuses to run: "mlkapp: " and `reason` on standard error, status 1,
// without running the destructors of objects made by now.
[[noreturn]] void RefuseToRun(std::string_view reason);

// The line that refuses a locale whose character set (nl_langinfo(CODESET))
// is neither UTF-8 nor the C locale's ASCII, which a UTF-8 terminal with no
// locale set reports; empty when the character set will do.
std::string CharsetRefusal(std::string_view codeset);

}  // namespace cli
