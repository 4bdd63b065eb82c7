/*
 * Turns a list of arguments into a SendOptions or the first fault met. ParseSendOptions reads the
 * arguments against kOptions, puts the options of a --config file in front of them, lets Apply
 * store each one and ends with CheckWhole, which fills in defaults and judges the combination.
 * Whatever depends on the way or on another option waits for CheckWhole, so options may come in
 * any order. ReadConfigLines serves both --config, where the command line may complete the file,
 * and ReadSendConfig, where the file must stand on its own. PlacesFault is a separate call, the
 * one step that looks at the outbound or the sendmail program.
 */
#include "send/options/send_options.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/code_page_437.hpp"
#include "base/printable_text.hpp"
#include "base/utf8.hpp"
#include "long_options/long_options.hpp"
#include "send/mail/mime_message.hpp"
#include "send/packet/ftn_address.hpp"

namespace send {
namespace {

// The defaults, option names and exit statuses are typed out here as well as in the header's
// constants and kOptions, so a change to one of them must be made in this text too.
constexpr std::string_view kUsage =
    "Usage: mlkapp-send --netmail --from ZONE:NET/NODE --outbound OUT [OPTION]...\n"
    "         FILE\n"
    "  or:  mlkapp-send --email --from ADDRESS [OPTION]... FILE\n"
    "  or:  mlkapp-send (--netmail|--email) ... --pending DIR\n"
    "Sends a Morlaknet! application file (PREFIX-mlk!.app, written by mlkapp) to the\n"
    "network's coordinator: as netmail queued in binkd's outbound, or as e-mail\n"
    "handed to the system's sendmail.\n"
    "\n"
    "Netmail:\n"
    "  --netmail                   queue the application as netmail\n"
    "  --from ZONE:NET/NODE        the board's own address (its outbound's zone)\n"
    "  --outbound OUT              binkd's outbound; it must exist (mail for another\n"
    "                              zone goes to OUT.zzz beside it, made if needed)\n"
    "  --to ZONE:NET/NODE          the coordinator's address (default 77:1/0)\n"
    "  --to-name NAME              the coordinator's name (default Tarnhelm)\n"
    "  --busy-wait SECONDS         how long to wait for a node's .bsy flag held by\n"
    "                              the mailer (default 5)\n"
    "  --origin TEXT               the board's own name for the origin line (default\n"
    "                              the BBS name in the application)\n"
    "E-mail:\n"
    "  --email                     send the application as an e-mail attachment\n"
    "  --from ADDRESS              the sender, also the envelope sender\n"
    "  --to ADDRESS                the recipient (default tarnhelm@example.com)\n"
    "  --sendmail PATH             the MTA's sendmail program (default\n"
    "                              /usr/sbin/sendmail), run as\n"
    "                              PATH -i -f FROM -- TO, never through a shell\n"
    "Both:\n"
    "  --again                     send a file that went this way before\n"
    "  --dry-run                   show what would be queued or handed over, and\n"
    "                              change nothing\n"
    "  --pending DIR               send every *-mlk!.app in DIR, removing each that\n"
    "                              went (and its record); dead letters stay\n"
    "  --config FILE               read options from FILE, one long option a line\n"
    "                              (blank lines and # comments skipped)\n"
    "  --check                     check the options and end: the way they send\n"
    "                              (\"netmail 77:1/0\", \"email ADDRESS\") and status 0\n"
    "                              when they would do, else one line and 2\n"
    "  --help                      print this help and exit\n"
    "  --version                   print the version and exit\n"
    "\n"
    "What went is recorded in FILE.sent beside the file: the same file sent again\n"
    "the same way is refused unless --again is given.\n"
    "\n"
    "Exit status: 0 sent or queued (or shown, with --dry-run); 1 failed (the file\n"
    "is no application, the outbound is missing, the MTA refused it); 2 for a wrong\n"
    "command line; 3 sent before (nothing sent; --again sends it); 75 try again\n"
    "later (the node's flag stayed busy, the MTA said 75). On any failure exactly\n"
    "one line on standard error names it, and nothing is created or changed.\n";

// MLK_VERSION must expand to a string literal, because the two literals are joined at compile
// time.
constexpr std::string_view kVersion = "mlkapp-send " MLK_VERSION;

using long_options::Takes;
using pc::Quoted;

// The command line and the configuration file are both read against this table. A new option needs
// a row here and a branch in Apply, which reports no fault for a name it does not handle: without
// the branch the option would be accepted and do nothing. --config has no branch because
// WithConfigOptions takes it out beforehand.
constexpr long_options::Option kOptions[] = {
    {"--netmail", Takes::kNothing}, {"--email", Takes::kNothing},  {"--from", Takes::kValue},
    {"--to", Takes::kValue},        {"--to-name", Takes::kValue},  {"--outbound", Takes::kValue},
    {"--busy-wait", Takes::kValue}, {"--sendmail", Takes::kValue}, {"--again", Takes::kNothing},
    {"--dry-run", Takes::kNothing}, {"--pending", Takes::kValue},  {"--help", Takes::kNothing},
    {"--version", Takes::kNothing}, {"--check", Takes::kNothing},  {"--config", Takes::kValue},
    {"--origin", Takes::kValue},
};

// Options that say how one run goes: a configuration file holds none of them.
constexpr std::string_view kCommandLineOnly[] = {"--pending", "--dry-run", "--help",
                                                 "--version", "--check",   "--config"};

// With --config itself in the list, a configuration file cannot name another one, so reading never
// nests.
bool CommandLineOnly(std::string_view name) {
  for (const std::string_view only : kCommandLineOnly) {
    if (only == name) return true;
  }
  return false;
}

// Asks whether the option was written, which the stored value cannot tell: "--busy-wait 5" leaves
// busy_wait_seconds at its default, yet must be refused with --email.
bool Given(std::span<const long_options::Given> given, std::string_view name) {
  for (const long_options::Given& option : given) {
    if (option.name == name) return true;
  }
  return false;
}

// Takes one option read into `options`; answers the fault, or nothing.
std::string Apply(SendOptions& options, const long_options::Given& given) {
  const std::string_view name = given.name;
  const std::string& value = given.value;
  // The way can be set once. A second one is refused here whichever of the two came first, and
  // also when one stands in the configuration file and the other on the command line.
  auto way = [&options](SendWay chosen) -> std::string {
    if (options.way != SendWay::kNone) return "give one of --netmail and --email";
    options.way = chosen;
    return {};
  };
  if (name == "--netmail") return way(SendWay::kNetmail);
  if (name == "--email") return way(SendWay::kEmail);
  if (name == "--again") options.again = true;
  if (name == "--dry-run") options.dry_run = true;
  if (name == "--help") options.help = true;
  if (name == "--version") options.version = true;
  if (name == "--check") options.check = true;
  if (name == "--from") options.from = value;
  if (name == "--to") options.to = value;
  if (name == "--to-name") options.to_name = value;
  if (name == "--origin") options.origin = value;
  if (name == "--outbound") options.outbound = value;
  if (name == "--sendmail") options.sendmail = value;
  if (name == "--pending") options.pending = value;
  if (name == "--busy-wait") {
    // from_chars stops at the first character that is no digit, so the end has to be compared as
    // well: "5s" parses as 5 but leaves "s" over. An empty value and one too large for int come
    // back as errors, while "-1" parses and falls to the range test. The 600 in the message
    // repeats kLongestBusyWaitSeconds.
    int seconds = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error != std::errc() || end != value.data() + value.size() || seconds < 0 ||
        seconds > kLongestBusyWaitSeconds) {
      return "--busy-wait takes whole seconds from 0 to 600, not " + Quoted(value);
    }
    options.busy_wait_seconds = seconds;
  }
  return {};
}

// --origin, given as UTF-8, turned into the code page 437 the message is
// written in; every character must have its glyph there, and the origin
// line stay within 79 characters.
std::string TakeOrigin(SendOptions& options) {
  // This view points into options.origin, which therefore stays untouched until the loop is over;
  // the fault below also quotes it as it was typed.
  std::string_view rest = options.origin;
  std::string cp437;
  while (!rest.empty()) {
    const pc::Utf8Decoded decoded = pc::DecodeUtf8(rest);
    const int code = decoded.status == pc::Utf8Decoded::Status::kComplete
                         ? pc::UnicodeToCp437(decoded.code_point)
                         : -1;
    // A broken or cut-off UTF-8 sequence arrives here as -1, so this one test refuses it together
    // with control characters and DEL.
    if (code < 0x20 || code == 0x7F) {
      return "--origin takes text of code page 437's printable characters, not " +
             Quoted(options.origin);
    }
    cp437.push_back(static_cast<char>(code));
    // Moving on by at least one byte guarantees that the loop ends, even if a decoded length were
    // zero.
    rest.remove_prefix(std::max<std::size_t>(decoded.length, 1));
  }
  // OriginRoom needs an address that parses, so CheckWhole calls this function only after checking
  // --from. The size compared is that of the converted text, one byte a character: an "é" takes
  // two bytes in UTF-8 but counts as one here.
  const std::size_t room = OriginRoom(options.from);
  if (cp437.size() > room) {
    return "--origin is longer than " + std::to_string(room) +
           " characters, the room on the origin line of " + options.from;
  }
  options.origin = std::move(cp437);
  return {};
}

// What the options together must be, once each is read.
std::string CheckWhole(SendOptions& options, std::span<const long_options::Given> given) {
  // Help and version need no other option, so they end the check before a missing way or FILE can
  // count as a fault. The defaults below are then not filled in.
  if (options.help || options.version) return {};
  if (options.way == SendWay::kNone) return "give --netmail or --email";
  const bool netmail = options.way == SendWay::kNetmail;
  for (const std::string_view name : {"--to-name", "--origin", "--outbound", "--busy-wait"}) {
    if (!netmail && Given(given, name)) return std::string(name) + " is for --netmail only";
  }
  if (netmail && Given(given, "--sendmail")) return "--sendmail is for --email only";
  if (options.from.empty()) return netmail ? "give --from ZONE:NET/NODE" : "give --from ADDRESS";
  if (netmail) {
    // Defaults go in before the checks, so they pass the same tests as a typed value. An option
    // given with an empty value gets the default too.
    if (options.to.empty()) options.to = kDefaultNetmailTo;
    if (options.to_name.empty()) options.to_name = kDefaultToName;
    if (!ParseFtnAddress(options.from)) {
      return "--from takes a node's address such as 2:5020/123, not " + Quoted(options.from);
    }
    if (!ParseFtnAddress(options.to)) {
      return "--to takes a node's address such as 77:1/0, not " + Quoted(options.to);
    }
    if (options.to_name.size() > 35) return "--to-name is longer than 35 bytes";
    if (options.outbound.empty()) return "give --outbound OUT";
    // Replaces options.origin with its code page 437 form, so it must run once only for a given
    // SendOptions; a second pass would read those bytes as UTF-8.
    if (std::string fault = TakeOrigin(options); !fault.empty()) return fault;
  } else {
    if (options.to.empty()) options.to = kDefaultEmailTo;
    if (options.sendmail.empty()) options.sendmail = kDefaultSendmail;
    if (!IsPlainAddress(options.from)) {
      return "--from takes an address such as sysop@example.net, not " + Quoted(options.from);
    }
    if (!IsPlainAddress(options.to)) {
      return "--to takes an address such as tarnhelm@example.com, not " + Quoted(options.to);
    }
  }
  // The places themselves are not looked at here; main calls PlacesFault once parsing has
  // succeeded.
  if (options.check) {
    if (options.pending || options.file) return "--check checks the options alone: give no FILE";
    return {};
  }
  // pending and file are optionals, so an empty value still counts as given. Past these two lines
  // exactly one of them is set.
  if (options.pending && options.file) return "give a FILE or --pending DIR, not both";
  if (!options.pending && !options.file) return "give the application FILE to send";
  return {};
}

// The options of the configuration file at `path`, one a line, each as it
// would be on a command line; each line checked alone (the whole is checked
// with the command line it joins).
SendConfig ReadConfigLines(const std::string& path) {
  SendConfig config;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    config.error = "cannot read the send configuration " + Quoted(path);
    return config;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = Quoted(path) + " line " + std::to_string(number);
    // The file is opened in binary mode and getline removes only the "\n", so a line ending in CR
    // LF would otherwise carry the "\r" into its value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t");
    // Only a "#" that starts the line makes a comment; one further on belongs to the value.
    if (first == std::string::npos || line[first] == '#') continue;
    const std::size_t last = line.find_last_not_of(" \t");
    line = line.substr(first, last - first + 1);
    const std::size_t gap = line.find_first_of(" \t=");
    const std::string name = line.substr(0, gap);
    const long_options::Option* option = long_options::Find(kOptions, name);
    if (!name.starts_with("--") || option == nullptr) {
      config.error = where + ": not an option of mlkapp-send: " + Quoted(name);
      return config;
    }
    if (CommandLineOnly(name)) {
      config.error = where + ": " + name + " belongs on a command line";
      return config;
    }
    config.arguments.push_back(name);
    if (gap != std::string::npos) {
      // For "--from=2:5020/123" the gap is at 6 and the search starts at 7, past the "="; for
      // "--from 2:5020/123" it starts at the gap and skips the blanks. Only the first "=" is
      // passed over, so "--origin=a=b" gives "a=b". The value runs to the end of the line, blanks
      // inside it included, and needs no quotes.
      const std::size_t value = line.find_first_not_of(" \t", gap + (line[gap] == '=' ? 1 : 0));
      const std::string text = value == std::string::npos ? "" : line.substr(value);
      if (option->takes == Takes::kNothing) {
        config.error = where + ": " + name + " takes no value";
        return config;
      }
      // Name and value go in as two separate arguments. An empty value after "=" is still pushed,
      // so that the next option's name is not taken for it.
      config.arguments.push_back(text);
    } else if (option->takes == Takes::kValue) {
      config.error = where + ": " + name + " needs a value";
      return config;
    }
  }
  return config;
}

// The options of the --config FILE given among `given`, each read as it
// would be on a command line, before those of the command line; the command
// line's own --config goes.
std::string WithConfigOptions(std::vector<long_options::Given>& given) {
  const auto config =
      std::find_if(given.begin(), given.end(),
                   [](const long_options::Given& option) { return option.name == "--config"; });
  if (config == given.end()) return {};
  const SendConfig lines = ReadConfigLines(config->value);
  if (!lines.error.empty()) return lines.error;
  // Erasing makes the iterator invalid, so the file's path had to be used before this.
  given.erase(config);
  long_options::Reading read = long_options::Read(kOptions, lines.arguments);
  if (!read.error.empty()) return read.error;
  given.insert(given.begin(), read.options.begin(), read.options.end());
  // Read saw the file's options and the command line's as two lists, so an option present in both
  // shows up only in the joined one. The command line does not override the file.
  return long_options::GivenTwice(given);
}

}  // namespace

// Requires a `from` that ParseFtnAddress accepts, since the result is dereferenced without a test.
// For 2:5020/123, ten characters long, the room is 79 - 11 - 10 - 3 = 55, the 3 being the blank
// and the two parentheses around the address.
std::size_t OriginRoom(std::string_view from) {
  constexpr std::size_t kLongestLine = 79;
  constexpr std::string_view kStart = " * Origin: ";
  const std::size_t address = FormatFtnAddress(*ParseFtnAddress(from)).size();
  return kLongestLine - kStart.size() - address - std::string_view(" ()").size();
}

ParsedSendOptions ParseSendOptions(std::span<const std::string> arguments) {
  ParsedSendOptions parsed;
  long_options::Reading reading = long_options::Read(kOptions, arguments);
  parsed.error = reading.error;
  // The file is read only when the command line itself had no fault. Its options join
  // reading.options, so Apply and CheckWhole treat both sources alike.
  if (parsed.error.empty()) parsed.error = WithConfigOptions(reading.options);
  SendOptions& options = parsed.options;
  for (const long_options::Given& given : reading.options) {
    // Stops at a fault from the reading above or from the option before, so a later option cannot
    // overwrite the first message.
    if (!parsed.error.empty()) return parsed;
    parsed.error = Apply(options, given);
  }
  if (!parsed.error.empty()) return parsed;
  if (reading.operands.size() > 1) {
    parsed.error = "one FILE at a time, not also " + Quoted(reading.operands[1]);
    return parsed;
  }
  if (!reading.operands.empty()) options.file = reading.operands.front();
  parsed.error = CheckWhole(options, reading.options);
  return parsed;
}

SendConfig ReadSendConfig(const std::string& path) {
  SendConfig config = ReadConfigLines(path);
  if (!config.error.empty()) return config;
  std::vector<std::string> whole = config.arguments;
  // A placeholder operand that satisfies CheckWhole's demand for a FILE; parsing never opens it.
  // It goes into the copy alone, so config.arguments keeps just the file's own options, with
  // --origin still in UTF-8.
  whole.push_back("FILE");
  const ParsedSendOptions parsed = ParseSendOptions(whole);
  if (!parsed.error.empty()) config.error = Quoted(path) + ": " + parsed.error;
  return config;
}

// Expects options that ParseSendOptions accepted, with the defaults filled in. When no way is set
// there is nothing to look at and the answer is empty.
std::string PlacesFault(const SendOptions& options) {
  if (options.way == SendWay::kNetmail) {
    std::error_code error;
    if (!std::filesystem::is_directory(options.outbound, error)) {
      return "--outbound " + Quoted(options.outbound) + " is no directory";
    }
  } else if (options.way == SendWay::kEmail) {
    std::error_code error;
    // The execute bit on a directory means it may be searched, so access alone would accept one;
    // hence the second test. The error_code form keeps is_directory from throwing.
    if (access(options.sendmail.c_str(), X_OK) != 0 ||
        std::filesystem::is_directory(options.sendmail, error)) {
      return "--sendmail " + Quoted(options.sendmail) + " is no program this user can run";
    }
  }
  return {};
}

std::string_view SendUsageText() {
  return kUsage;
}
std::string_view SendVersionText() {
  return kVersion;
}

}  // namespace send
