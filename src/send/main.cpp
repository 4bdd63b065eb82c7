// mlkapp-send: sends a Morlaknet! application file to the network's
// coordinator, as netmail through the board's mailer or as e-mail through
// the system's sendmail. The whole command line is checked first.
#include <cstdio>
#include <string>
#include <vector>

#include "send/options/send_options.hpp"
#include "send/record/sent_record.hpp"
#include "send/run/send_run.hpp"
#include "send/signals/ending_signals.hpp"

int main(int argc, char** argv) {
  using namespace send;
  const std::vector<std::string> arguments(argc > 0 ? argv + 1 : argv, argv + argc);
  const ParsedSendOptions parsed = ParseSendOptions(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "mlkapp-send: %s (see mlkapp-send --help)\n", parsed.error.c_str());
    return kExitUsage;
  }
  if (parsed.options.help) {
    std::fwrite(SendUsageText().data(), 1, SendUsageText().size(), stdout);
    return kExitSent;
  }
  if (parsed.options.version) {
    std::printf("%.*s\n", static_cast<int>(SendVersionText().size()), SendVersionText().data());
    return kExitSent;
  }
  if (parsed.options.check) {
    const std::string fault = PlacesFault(parsed.options);
    if (!fault.empty()) {
      std::fprintf(stderr, "mlkapp-send: %s\n", fault.c_str());
      return kExitUsage;
    }
    // The way, as the record names it: a caller words what became of an
    // application by it ("queued" for netmail, "sent" for e-mail).
    const std::string way = RecordedWay(parsed.options.way == SendWay::kNetmail, parsed.options.to);
    std::printf("%s\n", way.c_str());
    return std::fflush(stdout) == 0 ? kExitSent : kExitFailed;
  }
  CatchEndingSignals();  // a flag held is let go
  const int status = RunSend(parsed.options);
  std::fflush(stdout);
  return status;
}
