#include "host/terminal/ask_terminal.hpp"

#include <poll.h>
#include <time.h>

#include <array>
#include <cerrno>

#include "input/key_input.hpp"
#include "tty/terminal_io.hpp"

namespace host::terminal {

ProbeAnswers AskTerminal(TerminalIo& io, KeyInput& input, const ProbeQuestions& questions,
                         const std::function<std::int64_t()>& now_us) {
  ProbeReading reading;
  if (!io.Write(ProbeRequest(questions))) return reading.Answers();
  const std::int64_t deadline_us = now_us() + kProbeTimeoutUs;
  for (;;) {
    const std::int64_t left_us = deadline_us - now_us();
    if (left_us <= 0) break;
    const timespec timeout = {static_cast<time_t>(left_us / 1'000'000),
                              static_cast<long>(left_us % 1'000'000 * 1000)};
    pollfd watched = {io.InputFd(), POLLIN, 0};
    const int ready = ppoll(&watched, 1, &timeout, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    // The terminal going away is the host's to find out.
    if ((watched.revents & POLLIN) == 0) break;
    std::array<std::uint8_t, 4096> buffer;
    std::size_t length = 0;
    const ReadOutcome outcome = io.Read(buffer, length);
    if (outcome == ReadOutcome::kGone) break;
    if (outcome == ReadOutcome::kNothing) continue;
    input.Feed(std::span(buffer.data(), length), now_us());
    bool over = false;
    for (const TerminalReply& reply : input.TakeReplies()) {
      over = reading.Take(reply) || over;
    }
    if (over) break;
  }
  return reading.Answers();
}

}  // namespace host::terminal
