#include "cli/options.hpp"

#include <array>
#include <utility>

#include "base/utf8.hpp"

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

std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  quoted += PrintableText(text);
  quoted += '\'';
  return quoted;
}

// The length of the UTF-8 sequence of a character from U+00A0 up that starts
// `text`, or 0: C1 controls, overlong forms, surrogates and broken sequences.
std::size_t PrintableUtf8Length(std::string_view text) {
  const pc::Utf8Decoded decoded = pc::DecodeUtf8(text);
  const bool printable =
      decoded.status == pc::Utf8Decoded::Status::kComplete && decoded.code_point >= 0xA0;
  return printable ? decoded.length : 0;
}

}  // namespace

ParsedOptions ParseOptions(std::span<const char* const> arguments) {
  ParsedOptions parsed;
  Options& options = parsed.options;
  bool charset_given = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    if (argument == "--") {
      if (index + 1 < arguments.size()) {
        parsed.error = "unexpected argument " + Quoted(arguments[index + 1]);
      }
      return parsed;
    }
    if (!argument.starts_with("--")) {
      parsed.error = "unexpected argument " + Quoted(argument);
      return parsed;
    }
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    std::optional<std::string_view> inline_value;
    if (equals != std::string_view::npos) inline_value = argument.substr(equals + 1);

    const bool takes_value = name == "--fades" || name == "--colours" || name == "--door" ||
                             name == "--output-dir" || name == "--send" || name == "--pending";
    const bool is_flag = name == "--help" || name == "--version" || name == "--cp437" ||
                         name == "--utf8" || name == "--no-clobber";
    if (!takes_value && !is_flag) {
      parsed.error = "unknown option " + Quoted(name);
      return parsed;
    }
    if (is_flag) {
      if (inline_value) {
        parsed.error = "option " + Quoted(name) + " takes no value";
        return parsed;
      }
      if (name == "--help") options.help = true;
      if (name == "--version") options.version = true;
      if (name == "--no-clobber") options.no_clobber = true;
      if (name == "--cp437" || name == "--utf8") {
        const CharsetChoice choice =
            name == "--cp437" ? CharsetChoice::kCp437 : CharsetChoice::kUtf8;
        if (charset_given && options.charset != choice) {
          parsed.error = "--cp437 and --utf8 cannot be used together";
          return parsed;
        }
        options.charset = choice;
        charset_given = true;
      }
      continue;
    }
    std::string_view value;
    if (inline_value) {
      value = *inline_value;
    } else if (index + 1 < arguments.size()) {
      value = arguments[++index];
    } else {
      parsed.error = "option " + Quoted(name) + " needs a value";
      return parsed;
    }
    if (value.empty()) {
      parsed.error = "option " + Quoted(name) + " needs a value";
      return parsed;
    }
    if (name == "--fades" && !ReadWord(kFadeWords, value, options.fades)) {
      parsed.error = "--fades takes auto, palette or cells, not " + Quoted(value);
      return parsed;
    }
    if (name == "--colours" && !ReadWord(kColourWords, value, options.colours)) {
      parsed.error = "--colours takes 24bit, 256 or 16, not " + Quoted(value);
      return parsed;
    }
    if (name == "--door") options.door_file = std::string(value);
    if (name == "--output-dir") options.output_dir = std::string(value);
    if (name == "--send") options.send_config = std::string(value);
    if (name == "--pending") options.pending_dir = std::string(value);
  }
  if (options.pending_dir && !options.send_config) {
    parsed.error = "--pending keeps what --send could not send: give --send CONFIG too";
  }
  return parsed;
}

std::string PrintableText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (std::size_t index = 0; index < text.size();) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += static_cast<char>(byte);
      ++index;
    } else if (const std::size_t length = PrintableUtf8Length(text.substr(index)); length > 0) {
      shown += text.substr(index, length);
      index += length;
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
      ++index;
    }
  }
  return shown;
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
