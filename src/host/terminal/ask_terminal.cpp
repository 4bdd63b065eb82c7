#include "host/terminal/ask_terminal.hpp"

#include <array>

#include "input/key_input.hpp"
#include "tty/terminal_io.hpp"

namespace host::terminal {

ProbeAnswers AskTerminal(TerminalIo& io, KeyInput& input, const ProbeQuestions& questions,
                         const HostClock& clock) {
  ProbeReading reading;
  if (!io.Write(ProbeRequest(questions))) return reading.Answers();
  const std::int64_t deadline_us = clock.NowUs() + kProbeTimeoutUs;
  for (;;) {
    if (clock.NowUs() >= deadline_us) break;
    pollfd watched = {io.InputFd(), POLLIN, 0};
    const Woken woken = WaitUntil(std::span(&watched, 1), clock.MonotonicNsAt(deadline_us));
    if (woken == Woken::kInterrupted) continue;
    if (woken != Woken::kReady) break;
    // The terminal going away is the host's to find out.
    if ((watched.revents & POLLIN) == 0) break;
    std::array<std::uint8_t, 4096> buffer;
    std::size_t length = 0;
    const ReadOutcome outcome = io.Read(buffer, length);
    if (outcome == ReadOutcome::kGone) break;
    if (outcome == ReadOutcome::kNothing) continue;
    input.Feed(std::span(buffer.data(), length), clock.NowUs());
    bool over = false;
    for (const TerminalReply& reply : input.TakeReplies()) {
      over = reading.Take(reply) || over;
    }
    if (over) break;
  }
  return reading.Answers();
}

}  // namespace host::terminal
