#include "cli/command_line.hpp"

#include <langinfo.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/output_directory.hpp"
#include "profile/colour_detection.hpp"
#include "saving/file_services.hpp"
#include "send/hand_off/hand_off.hpp"
#include "send/options/send_options.hpp"
#include "tty/caller_socket.hpp"
#include "tty/write_all.hpp"

namespace cli {
namespace {

using door::Door;
using door::DoorOpening;
using host::terminal::ColourlessModel;
using host::terminal::EnvironmentOfProcess;
using host::terminal::GlyphEncoding;
using host::terminal::ProfileFor;

void RefuseUnsuitableTerminal(const Options& options, bool on_terminal, const char* term,
                              const char* colorterm) {
  if (!on_terminal) RefuseToRun("standard input and output must be a terminal");
  if (term == nullptr || *term == '\0') {
    RefuseToRun("TERM is not set; an xterm-compatible terminal is needed");
  }
  if (std::strcmp(term, "dumb") == 0) {
    RefuseToRun(
        "this terminal (TERM=dumb) cannot show the screen; an xterm-compatible one is needed");
  }
  if (const std::optional<std::string_view> model = ColourlessModel(term, colorterm);
      model && options.colours == ColourChoice::kDetect) {
    // The table's name for the model, not TERM: that is outside input, and
    // the message goes to the terminal.
    const std::string reason = "this terminal type (" + std::string(*model) +
                               ") shows no colour; a colour terminal is needed "
                               "(or --colours=16 if this one has colour)";
    RefuseToRun(reason.c_str());
  }
}

// A refusal the caller reads, on the caller's own line.
void TellCaller(const door::DropFile& drop_file, std::string_view line) {
  constexpr int kStallMs = 1000;  // a caller who reads nothing does not hold the door
  switch (drop_file.comm_type) {
    case door::CommType::kTelnet:
      host::terminal::UseCallerSocket(drop_file.comm_handle);
      host::terminal::SendTextToCaller(line, kStallMs);
      break;
    case door::CommType::kSerial:
      host::terminal::WriteAll(drop_file.comm_handle, line.data(), line.size(), kStallMs);
      break;
    case door::CommType::kLocal:
      std::fwrite(line.data(), 1, line.size(), stdout);
      break;
  }
}

// A door runs whatever the terminal says of itself: the drop file says what
// the caller has, and on which descriptor. A caller without ANSI is told so
// where the caller reads.
Door OpenDoorOrRefuse(const std::string& path, const std::optional<std::string>& output_dir) {
  DoorOpening opening = door::OpenDoor(path, output_dir);
  // The path as typed may hold control bytes; the message goes to a terminal.
  if (!opening.door) RefuseToRun((PrintableText(path) + ": " + opening.error).c_str());
  if (const std::string fault = door::CallerHandleFault(opening.door->drop_file); !fault.empty()) {
    RefuseToRun((PrintableText(path) + ": " + fault).c_str());
  }
  if (opening.no_ansi) {
    TellCaller(opening.door->drop_file, door::kNoAnsiRefusal);
    std::fflush(nullptr);
    _exit(1);
  }
  return std::move(*opening.door);
}

// The line the drop file puts the caller on.
void TakeCallerLine(const std::optional<Door>& door, host::terminal::RunSettings& run) {
  if (!door) return;
  switch (door->drop_file.comm_type) {
    case door::CommType::kTelnet:
      run.line = host::terminal::CallerLine::kTelnetSocket;
      run.line_fd = door->drop_file.comm_handle;
      break;
    case door::CommType::kSerial:
      run.line = host::terminal::CallerLine::kSerial;
      run.line_fd = door->drop_file.comm_handle;
      break;
    case door::CommType::kLocal:
      break;
  }
}

// Where the caller is: a serial line is a terminal when the board says so.
bool CallerOnTerminal(const std::optional<Door>& door) {
  const door::CommType comm_type = door ? door->drop_file.comm_type : door::CommType::kLocal;
  switch (comm_type) {
    case door::CommType::kTelnet:
      return false;
    case door::CommType::kSerial:
      return isatty(door->drop_file.comm_handle) != 0;
    case door::CommType::kLocal:
      break;
  }
  return isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0;
}

// The glyphs go out as UTF-8: under a locale of another character set the
// terminal would show them as other letters, or take them for controls. An
// unset locale (C, POSIX) is the usual UTF-8 terminal whose user set none.
void RefuseOtherCharsets() {
  setlocale(LC_CTYPE, "");  // a locale that is not installed leaves the C locale
  const std::string codeset = nl_langinfo(CODESET);
  setlocale(LC_CTYPE, "C");  // the program itself runs in the C locale, as it always has
  if (const std::string refusal = CharsetRefusal(codeset); !refusal.empty()) {
    RefuseToRun(refusal.c_str());
  }
}

// Prints an answer that is the whole of the run (the help, the version) and
// ends, with status 0 only when it reached standard output: a full disk or
// a closed pipe is reported in one line and fails the run, so a script that
// saves the answer knows it did not get it.
[[noreturn]] void PrintAnswerAndEnd(std::string_view text) {
  errno = 0;
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
  if (written == text.size() && std::fflush(stdout) == 0 && !std::ferror(stdout)) std::exit(0);
  const int error = errno;
  std::fprintf(stderr, "mlkapp: write error%s%s\n", error != 0 ? ": " : "",
               error != 0 ? std::strerror(error) : "");
  // _exit: the exit would try the buffered answer again, to no end.
  std::fflush(stderr);
  _exit(1);
}

// With --send, every application written is handed to mlkapp-send. Its
// configuration is read and checked now: a wrong one is a wrong command line.
std::optional<send::HandOffPlan> SendingPlan(const Options& options,
                                             const std::optional<std::string>& output_dir) {
  if (!options.send_config) return std::nullopt;
  const send::SendConfig config = send::ReadSendConfig(*options.send_config);
  if (!config.error.empty()) {
    std::fprintf(stderr, "mlkapp: --send: %s\n", PrintableText(config.error).c_str());
    std::fflush(nullptr);
    _exit(2);
  }
  if (options.pending_dir) {
    if (const int error = OutputDirectoryFault(*options.pending_dir); error != 0) {
      RefuseToRun(("--pending: " +
                   OutputDirectoryRefusal(*options.pending_dir, error, "the pending folder"))
                      .c_str());
    }
  }
  send::HandOffPlan plan;
  plan.program = send::FindSendProgram("/proc/self/exe", std::getenv("PATH"));
  if (plan.program.empty()) RefuseToRun("--send: mlkapp-send is neither beside mlkapp nor on PATH");
  plan.arguments = config.arguments;
  plan.output_dir = output_dir.value_or("");
  plan.pending_dir = options.pending_dir;
  return plan;
}

}  // namespace

void RefuseToRun(std::string_view reason) {
  std::fprintf(stderr, "mlkapp: %.*s\n", static_cast<int>(reason.size()), reason.data());
  std::fflush(nullptr);
  _exit(1);
}

Options ReadCommandLine(std::span<const char* const> arguments) {
  const ParsedOptions parsed = ParseOptions(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "mlkapp: %s\nTry 'mlkapp --help' for more information.\n",
                 parsed.error.c_str());
    std::exit(2);
  }
  if (parsed.options.help) PrintAnswerAndEnd(UsageText());
  if (parsed.options.version) PrintAnswerAndEnd(std::string(VersionText()) + "\n");
  return parsed.options;
}

CheckedCommandLine CheckCommandLine(const Options& options) {
  CheckedCommandLine checked;
  checked.options = options;
  if (options.door_file) checked.door = OpenDoorOrRefuse(*options.door_file, options.output_dir);
  host::terminal::RunSettings& run = checked.run;
  TakeCallerLine(checked.door, run);
  run.on_terminal = CallerOnTerminal(checked.door);
  const char* term = std::getenv("TERM");
  const char* colorterm = std::getenv("COLORTERM");
  if (!checked.door) RefuseUnsuitableTerminal(options, run.on_terminal, term, colorterm);
  checked.output_dir = checked.door ? checked.door->output_dir : options.output_dir;
  if (checked.output_dir) {
    if (const int error = OutputDirectoryFault(*checked.output_dir); error != 0) {
      RefuseToRun(OutputDirectoryRefusal(*checked.output_dir, error));
    }
  }
  checked.hand_off = SendingPlan(options, checked.output_dir);
  // Callers of a board (and visitors of a web page) share the folder.
  if (options.no_clobber || checked.door) checked.name_policy = saving::NamePolicy::kNeverReplace;
  run.profile = ProfileFor(ProfileRequestOf(options), EnvironmentOfProcess());
  if (!checked.door && run.profile.glyphs == GlyphEncoding::kUtf8) RefuseOtherCharsets();
  if (checked.door) run.door_time_left_us = door::TimeLeftUs(checked.door->drop_file);
  return checked;
}

std::string CharsetRefusal(std::string_view codeset) {
  // Compared without case, dashes and underscores: "UTF-8", "utf8", "ANSI_X3.4-1968".
  std::string name;
  for (char ch : codeset) {
    if (ch == '-' || ch == '_') continue;
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  for (std::string_view usable : {"UTF8", "ANSIX3.41968", "ASCII", "USASCII"}) {
    if (name == usable) return {};
  }
  // The name comes from the locale's files: only its plain characters are shown.
  std::string shown;
  for (char ch : codeset.substr(0, 40)) {
    if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' || ch == '.' ||
        ch == ':')
      shown += ch;
  }
  if (shown.empty()) shown = "unknown";
  return "the locale's character set is " + shown +
         ", but the screen is drawn in UTF-8; run mlkapp on a UTF-8 terminal in a UTF-8 locale "
         "(for example LC_ALL=C.UTF-8)";
}

}  // namespace cli
