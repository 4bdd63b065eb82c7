#pragma once
// The command line. Every option mlkapp takes is read here, before anything
// touches the terminal, so a wrong command line never leaves the terminal
// changed. Without options the program runs as it always has.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/printable_text.hpp"
#include "profile/profile_request.hpp"

namespace cli {

// What the options ask of the terminal is the profile's to define.
using host::terminal::CharsetChoice;
using host::terminal::ColourChoice;
using host::terminal::FadeChoice;
using host::terminal::ProfileRequest;
// Outside text in a message, as every message of the program shows it.
using pc::PrintableText;

struct Options {
  bool help = false;
  bool version = false;
  FadeChoice fades = FadeChoice::kAuto;
  ColourChoice colours = ColourChoice::kDetect;
  CharsetChoice charset = CharsetChoice::kDetect;
  std::optional<std::string> door_file;    // --door DROPFILE
  std::optional<std::string> output_dir;   // --output-dir DIR
  bool no_clobber = false;                 // --no-clobber: never replace a file
  std::optional<std::string> send_config;  // --send CONFIG: mlkapp-send's options
  std::optional<std::string> pending_dir;  // --pending DIR: what could not be sent
  friend bool operator==(const Options&, const Options&) = default;
};

struct ParsedOptions {
  Options options;
  // Empty when the command line is good; otherwise one line naming the fault.
  std::string error;
};

// Reads the arguments after the program's name by the rules of
// long_options::Read ("--fades=cells", "--door FILE"; an option given twice
// is a fault). mlkapp takes no operands, so anything left over is a fault too.
ParsedOptions ParseOptions(std::span<const char* const> arguments);

// What `options` ask of the terminal's profile.
ProfileRequest ProfileRequestOf(const Options& options);

// What --help prints.
std::string_view UsageText();

// What --version prints, without a line end.
std::string_view VersionText();

}  // namespace cli
