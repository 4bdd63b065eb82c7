#include "tty/write_all.hpp"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace host::terminal {
namespace {

std::int64_t MonotonicMs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

enum class Readiness { kWritable, kTimedOut, kFailed };

// Waits until `fd` takes more bytes or `deadline_ms` (none when negative) passes.
Readiness AwaitWritable(int fd, std::int64_t deadline_ms, bool forever) {
  for (;;) {
    int timeout_ms = -1;
    if (!forever) {
      const std::int64_t left_ms = deadline_ms - MonotonicMs();
      if (left_ms <= 0) return Readiness::kTimedOut;
      timeout_ms = static_cast<int>(left_ms);
    }
    pollfd out{fd, POLLOUT, 0};
    const int ready = poll(&out, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Readiness::kFailed;
    if (ready == 0) return Readiness::kTimedOut;
    if ((out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return Readiness::kFailed;
    return Readiness::kWritable;
  }
}

}  // namespace

WriteResult WriteAll(int fd, const char* data, std::size_t size, int stall_timeout_ms) {
  const int saved_errno = errno;
  const bool forever = stall_timeout_ms < 0;
  WriteResult result{WriteEnd::kDone, 0};
  std::int64_t stall_deadline_ms = 0;
  bool stalled = false;  // the descriptor has taken nothing since stall_deadline_ms was set
  while (result.written < size) {
    const ssize_t taken = write(fd, data + result.written, size - result.written);
    if (taken > 0) {
      result.written += static_cast<std::size_t>(taken);
      stalled = false;
      continue;
    }
    if (taken < 0 && errno == EINTR) continue;
    if (taken < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (stall_timeout_ms == 0) {
        result.end = WriteEnd::kStalled;
        break;
      }
      if (!stalled && !forever) stall_deadline_ms = MonotonicMs() + stall_timeout_ms;
      stalled = true;
      const Readiness readiness = AwaitWritable(fd, stall_deadline_ms, forever);
      if (readiness == Readiness::kWritable) continue;
      result.end = readiness == Readiness::kTimedOut ? WriteEnd::kStalled : WriteEnd::kGone;
      break;
    }
    result.end = WriteEnd::kGone;  // a failure, or a write that took nothing without saying why
    break;
  }
  errno = saved_errno;
  return result;
}

}  // namespace host::terminal
