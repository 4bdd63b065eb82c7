// WaitUntil, the one wait of the terminal host, on a real pipe: it wakes for
// a descriptor that is ready, sleeps to its deadline and no later, only looks
// when the deadline has passed, and leaves out a descriptor of -1.

#include "tty/wait.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

namespace host::terminal {
namespace {

constexpr std::int64_t kMs = 1'000'000;

struct Pipe {
  std::array<int, 2> ends = {-1, -1};
  Pipe() { EXPECT_EQ(pipe2(ends.data(), O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : ends)
      close(fd);
  }
};

TEST(WaitUntil, WakesForTheReadySleepsToTheDeadlineAndOnlyLooksOncePassed) {
  Pipe idle;
  Pipe written;
  ASSERT_EQ(write(written.ends[1], "x", 1), 1);
  const struct {
    const char* what;
    int fd;
    std::int64_t deadline_from_now_ns;
    Woken expected;
    std::int64_t least_ns, most_ns;  // how long it may take
  } cases[] = {
      {"ready", written.ends[0], 5'000 * kMs, Woken::kReady, 0, 1'000 * kMs},
      {"nothing until the deadline", idle.ends[0], 50 * kMs, Woken::kTimedOut, 50 * kMs,
       2'000 * kMs},
      {"a deadline passed", idle.ends[0], -10 * kMs, Woken::kTimedOut, 0, 1'000 * kMs},
      {"ready, deadline passed", written.ends[0], -10 * kMs, Woken::kReady, 0, 1'000 * kMs},
      {"left out", -1, 30 * kMs, Woken::kTimedOut, 30 * kMs, 2'000 * kMs},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    pollfd watched{test.fd, POLLIN, 0};
    const std::int64_t start_ns = MonotonicNs();
    EXPECT_EQ(WaitUntil(std::span(&watched, 1), start_ns + test.deadline_from_now_ns),
              test.expected);
    const std::int64_t took_ns = MonotonicNs() - start_ns;
    EXPECT_GE(took_ns, test.least_ns);
    EXPECT_LE(took_ns, test.most_ns);
    EXPECT_EQ(watched.revents != 0, test.expected == Woken::kReady);
  }
  pollfd watched{written.ends[0], POLLIN, 0};
  EXPECT_EQ(WaitUntil(std::span(&watched, 1), std::nullopt), Woken::kReady) << "no deadline";
}

TEST(HostClock, ReadsMicrosecondsFromItsStartOnTheMonotonicClock) {
  const HostClock clock;
  const std::int64_t before_ns = MonotonicNs();
  const std::int64_t now_us = clock.NowUs();
  EXPECT_GE(now_us, 0);
  EXPECT_LE(clock.MonotonicNsAt(now_us), MonotonicNs());
  EXPECT_GE(clock.MonotonicNsAt(now_us + 1), before_ns);
}

// A door's caller may have centuries left: a time that far off stays in the
// future instead of overflowing into the past, where a wait would spin.
TEST(HostClock, AFarTimeStaysInTheFuture) {
  const HostClock clock;
  const std::int64_t now_ns = MonotonicNs();
  const std::int64_t year_us = std::int64_t{366} * 24 * 3600 * 1'000'000;
  for (const std::int64_t far_us : {std::int64_t{200'000'000} * 60'000'000, 1000 * year_us,
                                    std::numeric_limits<std::int64_t>::max()}) {
    SCOPED_TRACE(far_us);
    EXPECT_GT(clock.MonotonicNsAt(far_us), now_ns + 100 * year_us * 1000);
  }
}

}  // namespace
}  // namespace host::terminal
