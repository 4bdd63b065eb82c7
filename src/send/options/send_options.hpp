#pragma once
// mlkapp-send's command line, and the configuration file of the same long
// options that mlkapp --send reads. Both are checked whole before anything
// is sent; a fault is one line naming it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace send {

enum class SendWay { kNone, kNetmail, kEmail };

constexpr std::string_view kDefaultNetmailTo = "77:1/0";
constexpr std::string_view kDefaultToName = "Tarnhelm";
constexpr std::string_view kDefaultEmailTo = "tarnhelm@example.com";
constexpr std::string_view kDefaultSendmail = "/usr/sbin/sendmail";
constexpr int kDefaultBusyWaitSeconds = 5;
constexpr int kLongestBusyWaitSeconds = 600;

struct SendOptions {
  bool help = false;
  bool version = false;
  bool check = false;  // check the options (and the places they name), send nothing
  SendWay way = SendWay::kNone;
  std::string from;
  std::string to;       // the default of the way when not given
  std::string to_name;  // netmail
  std::string origin;   // netmail: the origin line's board name, code page 437; empty: the form's
  std::string outbound;
  std::string sendmail;
  int busy_wait_seconds = kDefaultBusyWaitSeconds;
  bool again = false;
  bool dry_run = false;
  std::optional<std::string> pending;  // --pending DIR instead of a file
  std::optional<std::string> file;
};

// How long the origin line's board name may be for a board of address
// `from` (checked), so the line " * Origin: NAME (ZONE:NET/NODE)" has at most
// 79 characters.
std::size_t OriginRoom(std::string_view from);

struct ParsedSendOptions {
  SendOptions options;
  std::string error;  // empty when good
};

// The arguments after the program's name. A value follows "=" or comes as
// the next argument; "--" ends the options. "--config FILE" stands for the
// options in FILE (read as ReadSendConfig reads them), checked together
// with the rest.
ParsedSendOptions ParseSendOptions(std::span<const std::string> arguments);

struct SendConfig {
  std::vector<std::string> arguments;  // each option and its value, as on a command line
  std::string error;                   // empty when good
};

// A configuration file: one long option a line ("--from 2:5020/123" or
// "--from=2:5020/123"), blank lines and lines starting with "#" skipped.
// It names the way and its settings; --pending, --dry-run, --help and
// --version, and files, belong on a command line only. Checked as a whole
// command line would be.
SendConfig ReadSendConfig(const std::string& path);

// What --check finds wrong with the places `options` name, which only a
// send would find otherwise: the outbound that is no directory, the MTA that
// cannot be run. Empty when there is nothing.
std::string PlacesFault(const SendOptions& options);

std::string_view SendUsageText();
std::string_view SendVersionText();

// Exit statuses, for callers of mlkapp-send.
constexpr int kExitSent = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitAlreadySent = 3;
constexpr int kExitTryLater = 75;

}  // namespace send
