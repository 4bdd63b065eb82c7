#pragma once
// The command line. Every option mlkapp takes is read here, before anything
// touches the terminal, so a wrong command line never leaves the terminal
// changed. Without options the program runs as it always has.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "profile/profile_request.hpp"

namespace cli {

// What the options ask of the terminal is the profile's to define.
using host::terminal::CharsetChoice;
using host::terminal::ColourChoice;
using host::terminal::FadeChoice;
using host::terminal::ProfileRequest;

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

// Reads the arguments after the program's name. A value is given as the next
// argument or after "=" ("--fades=cells", "--door FILE"). "--" ends the
// options; mlkapp takes no operands, so anything left over is a fault too.
ParsedOptions ParseOptions(std::span<const char* const> arguments);

// What `options` ask of the terminal's profile.
ProfileRequest ProfileRequestOf(const Options& options);

// `text` as it may be shown on the terminal: printable ASCII and UTF-8
// characters as they are, every other byte (controls, C1 controls, broken
// UTF-8) as \xHH, so an argument quoted in a message cannot drive the terminal.
std::string PrintableText(std::string_view text);

// What --help prints.
std::string_view UsageText();

// What --version prints, without a line end.
std::string_view VersionText();

}  // namespace cli
