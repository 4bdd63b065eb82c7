#include "tty/wait.hpp"

#include <time.h>

#include <algorithm>
#include <cerrno>

namespace host::terminal {

std::int64_t MonotonicNs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

Woken WaitUntil(std::span<pollfd> watched, std::optional<std::int64_t> deadline_ns) {
  timespec timeout = {};
  if (deadline_ns) {
    const std::int64_t left_ns = std::max<std::int64_t>(0, *deadline_ns - MonotonicNs());
    timeout.tv_sec = left_ns / 1'000'000'000;
    timeout.tv_nsec = left_ns % 1'000'000'000;
  }
  const int ready =
      ppoll(watched.data(), watched.size(), deadline_ns ? &timeout : nullptr, nullptr);
  if (ready > 0) return Woken::kReady;
  if (ready == 0) return Woken::kTimedOut;
  return errno == EINTR ? Woken::kInterrupted : Woken::kFailed;
}

}  // namespace host::terminal
