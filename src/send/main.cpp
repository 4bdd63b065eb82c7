// mlkapp-send: sends a Morlaknet! application file to the network's
// coordinator, as netmail through the board's mailer or as e-mail through
// the system's sendmail. The whole command line is checked first.
#include <cstdio>
#include <string>
#include <vector>

#include "send/ending_signals.hpp"
#include "send/send_options.hpp"
#include "send/send_run.hpp"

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
    if (fault.empty()) return kExitSent;
    std::fprintf(stderr, "mlkapp-send: %s\n", fault.c_str());
    return kExitUsage;
  }
  CatchEndingSignals();  // a flag held is let go
  const int status = RunSend(parsed.options);
  std::fflush(stdout);
  return status;
}
