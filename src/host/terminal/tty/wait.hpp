#pragma once
// The one clock of the terminal host and the one way it waits: every wait
// on a descriptor (the host's wait for keys and pauses, the start-up probe,
// the last answer, the keyboard flush, a write that stalls) is a ppoll to an
// absolute deadline on the monotonic clock, made here. Async-signal-safe:
// only clock_gettime and ppoll, so WriteAll may wait from a handler too.

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace host::terminal {

// The monotonic clock, in nanoseconds.
std::int64_t MonotonicNs();

// The host's clock: microseconds since it was made, on the monotonic clock.
class HostClock {
 public:
  HostClock() : start_ns_(MonotonicNs()) {}
  std::int64_t NowUs() const { return (MonotonicNs() - start_ns_) / 1000; }
  // The furthest this clock looks ahead: a time further off (a door's
  // caller with centuries left) is taken as this one, since its nanoseconds
  // would overflow into the past and a wait for it would spin.
  static constexpr std::int64_t kLatestUs = std::numeric_limits<std::int64_t>::max() / 2000;

  // The monotonic time at which this clock reads `us` (at most kLatestUs).
  std::int64_t MonotonicNsAt(std::int64_t us) const {
    return start_ns_ + std::min(us, kLatestUs) * 1000;
  }

 private:
  std::int64_t start_ns_;
};

enum class Woken : std::uint8_t {
  kReady,        // a descriptor of `watched` has revents set
  kTimedOut,     // the deadline came first
  kInterrupted,  // a signal handler ran (EINTR)
  kFailed,       // the descriptors cannot be waited on
};

// Waits until a descriptor of `watched` is ready, a handler runs, or the
// monotonic clock reaches `deadline_ns` (none: no end; one passed: a look,
// without waiting). A descriptor of -1 is left out, as ppoll does.
Woken WaitUntil(std::span<pollfd> watched, std::optional<std::int64_t> deadline_ns);

}  // namespace host::terminal
