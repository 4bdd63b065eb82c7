#include "cli/options.hpp"

#include <array>
#include <utility>
#include <vector>

#include "base/printable_text.hpp"
#include "long_options/long_options.hpp"

namespace cli {
namespace {

constexpr std::string_view kUsage =
    "Usage: mlkapp [OPTION]...\n"
    "The Morlaknet! membership application, full-screen in an 80 x 25 terminal.\n"
    "The application is written to PREFIX-mlk!.app in the current directory.\n"
    "\n"
    "Options:\n"
    "  --output-dir DIR            write the application file (and dead-mlk!.app)\n"
    "                              into DIR instead\n"
    "  --no-clobber                never replace a file: a name taken already gets\n"
    "                              the next free number (PREFIX-2-mlk!.app, ...)\n"
    "  --colours=24bit|256|16      send these colours instead of those found from\n"
    "                              COLORTERM, TERM and the terminal's answers\n"
    "  --fades=auto|palette|cells  how the fades reach the terminal (default auto)\n"
    "  --cp437                     raw code page 437 and BBS colours (BBS terminals)\n"
    "  --utf8                      UTF-8 glyphs, even to a BBS terminal\n"
    "  --door DROPFILE             run as a BBS door, reading DOOR32.SYS or DOOR.SYS\n"
    "  --send CONFIG               send each application on with mlkapp-send, run\n"
    "                              with the options in CONFIG (one a line)\n"
    "  --pending DIR               with --send: keep a copy of what could not be\n"
    "                              sent in DIR, for mlkapp-send --pending\n"
    "  --help                      print this help and exit\n"
    "  --version                   print the version and exit\n"
    "\n"
    "Keys: Left/Right, Enter; pages: Up/Down/PgUp/PgDn/Home/End, Esc; Ctrl-C ends.\n"
    "\n"
    "Exit status: 0 at the normal end; 1 when the terminal or DIR cannot be used;\n"
    "2 for a wrong command line; 255 after Ctrl-C; the system's error number when\n"
    "the application file cannot be written (the answers are then printed); after\n"
    "SIGTERM, SIGHUP, SIGINT or SIGQUIT the signal's own status.\n";

constexpr std::string_view kVersion = "mlkapp " MLK_VERSION;

template <typename Value>
struct Word {
  std::string_view text;
  Value value;
};

constexpr std::array<Word<FadeChoice>, 3> kFadeWords{{{"auto", FadeChoice::kAuto},
                                                      {"palette", FadeChoice::kPalette},
                                                      {"cells", FadeChoice::kCells}}};
constexpr std::array<Word<ColourChoice>, 3> kColourWords{
    {{"24bit", ColourChoice::kTrueColour}, {"256", ColourChoice::k256}, {"16", ColourChoice::k16}}};

template <typename Value, std::size_t kCount>
bool ReadWord(const std::array<Word<Value>, kCount>& words, std::string_view text, Value& value) {
  for (const Word<Value>& word : words) {
    if (word.text == text) {
      value = word.value;
      return true;
    }
  }
  return false;
}

using long_options::Takes;

constexpr long_options::Option kOptions[] = {
    {"--help", Takes::kNothing},       {"--version", Takes::kNothing},
    {"--cp437", Takes::kNothing},      {"--utf8", Takes::kNothing},
    {"--no-clobber", Takes::kNothing}, {"--fades", Takes::kValue},
    {"--colours", Takes::kValue},      {"--door", Takes::kValue},
    {"--output-dir", Takes::kValue},   {"--send", Takes::kValue},
    {"--pending", Takes::kValue},
};

// Takes one option read into `options`; answers the fault, or nothing.
std::string Apply(const long_options::Given& given, Options& options) {
  const std::string_view name = given.name;
  const std::string& value = given.value;
  if (name == "--help") options.help = true;
  if (name == "--version") options.version = true;
  if (name == "--no-clobber") options.no_clobber = true;
  if (name == "--cp437" || name == "--utf8") {
    const CharsetChoice choice = name == "--cp437" ? CharsetChoice::kCp437 : CharsetChoice::kUtf8;
    if (options.charset != CharsetChoice::kDetect && options.charset != choice) {
      return "--cp437 and --utf8 cannot be used together";
    }
    options.charset = choice;
  }
  if (name == "--fades" && !ReadWord(kFadeWords, value, options.fades)) {
    return "--fades takes auto, palette or cells, not " + pc::Quoted(value);
  }
  if (name == "--colours" && !ReadWord(kColourWords, value, options.colours)) {
    return "--colours takes 24bit, 256 or 16, not " + pc::Quoted(value);
  }
  if (name == "--door") options.door_file = value;
  if (name == "--output-dir") options.output_dir = value;
  if (name == "--send") options.send_config = value;
  if (name == "--pending") options.pending_dir = value;
  return {};
}

}  // namespace

ParsedOptions ParseOptions(std::span<const char* const> arguments) {
  ParsedOptions parsed;
  const std::vector<std::string> words(arguments.begin(), arguments.end());
  const long_options::Reading reading = long_options::Read(kOptions, words);
  parsed.error = reading.error;
  for (const long_options::Given& given : reading.options) {
    if (!parsed.error.empty()) break;
    parsed.error = Apply(given, parsed.options);
  }
  // mlkapp takes no operands.
  if (parsed.error.empty() && !reading.operands.empty()) {
    parsed.error = "unexpected argument " + pc::Quoted(reading.operands.front());
  }
  if (parsed.error.empty() && parsed.options.pending_dir && !parsed.options.send_config) {
    parsed.error = "--pending keeps what --send could not send: give --send CONFIG too";
  }
  return parsed;
}

ProfileRequest ProfileRequestOf(const Options& options) {
  return {.fades = options.fades,
          .colours = options.colours,
          .charset = options.charset,
          .door = options.door_file.has_value()};
}

std::string_view UsageText() {
  return kUsage;
}

std::string_view VersionText() {
  return kVersion;
}

}  // namespace cli
