// The frame link on a real pipe: a frame the terminal cannot take at once
// stays in flight and keeps the link busy until it is pushed out; a frame
// out ends with a DA1 request, and the link stays busy until the answer
// comes; the last frame asks nothing; nothing changed, nothing sent.

#include "host/terminal/frame_link.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "pc/idle_host.hpp"
#include "pc/machine.hpp"

namespace host::terminal {
namespace {

[[noreturn]] void Gone() {
  ADD_FAILURE() << "the link took the pipe for gone";
  std::abort();
}

// A pipe of one page, its write end non-blocking as the host's are.
struct Link {
  std::array<int, 2> ends = {-1, -1};
  TerminalIo io;
  HostClock clock;
  pc::IdleHost idle;
  pc::Machine machine{idle};
  std::optional<FrameLink> link;

  Link() {
    EXPECT_EQ(pipe2(ends.data(), O_CLOEXEC), 0);
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    io.Adopt(ends[0], ends[1]);
    link.emplace(io, TerminalProfile{}, clock, Gone);
  }
  ~Link() {
    for (int fd : ends)
      close(fd);
  }
  std::string Drain() {
    std::string read_out;
    char buffer[65536];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
      read_out.append(buffer, static_cast<std::size_t>(got));
    return read_out;
  }
};

TEST(FrameLink, AFrameInFlightAndTheAnswerOwedKeepTheLinkBusy) {
  Link test;
  FrameLink& link = *test.link;
  // Letters in changing colours: a first paint of many pages.
  for (int cell = 0; cell < 80 * 25; ++cell) {
    test.machine.VideoMemory()[cell * 2] = static_cast<std::uint8_t>('A' + cell % 26);
    test.machine.VideoMemory()[cell * 2 + 1] = static_cast<std::uint8_t>(1 + cell % 15);
  }
  ASSERT_TRUE(link.Start(test.machine)) << "the first frame paints everything";
  EXPECT_TRUE(link.InFlight()) << "the pipe takes a page of it";
  EXPECT_TRUE(link.Busy());
  std::string sent;
  for (int round = 0; round < 100 && link.InFlight(); ++round) {
    sent += test.Drain();
    link.Push();
  }
  sent += test.Drain();
  ASSERT_FALSE(link.InFlight());
  EXPECT_TRUE(sent.ends_with("\x1b[c")) << "the frame asks for the terminal's answer";
  EXPECT_TRUE(link.Busy()) << "no new frame until the answer or the bound";
  link.MarkStale();
  EXPECT_TRUE(link.PacingWakeUs(test.clock.NowUs()).has_value());
  link.Answered();
  EXPECT_FALSE(link.Busy());
  EXPECT_FALSE(link.PacingWakeUs(test.clock.NowUs()).has_value());

  EXPECT_FALSE(link.Start(test.machine)) << "nothing changed: nothing to send";
  EXPECT_FALSE(link.Stale());
  test.machine.VideoMemory()[0] = '#';
  ASSERT_TRUE(link.Start(test.machine, /*may_ask=*/false));
  link.Finish();
  const std::string last = test.Drain();
  EXPECT_NE(last.find('#'), std::string::npos);
  EXPECT_FALSE(last.ends_with("\x1b[c")) << "the last frame asks nothing";
  EXPECT_FALSE(link.Busy());
}

}  // namespace
}  // namespace host::terminal
