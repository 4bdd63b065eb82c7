#include "tty/write_all.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "tty/wait.hpp"

namespace host::terminal {
namespace {

enum class Readiness { kWritable, kTimedOut, kFailed, kGivenUp };

// Waits until `fd` takes more bytes or the monotonic clock reaches
// `deadline_ns` (none: no end).
Readiness AwaitWritable(int fd, std::optional<std::int64_t> deadline_ns, bool (*give_up)()) {
  for (;;) {
    if (deadline_ns && MonotonicNs() >= *deadline_ns) return Readiness::kTimedOut;
    pollfd out{fd, POLLOUT, 0};
    switch (WaitUntil(std::span(&out, 1), deadline_ns)) {
      case Woken::kInterrupted:
        if (give_up != nullptr && give_up()) return Readiness::kGivenUp;
        continue;
      case Woken::kFailed:
        return Readiness::kFailed;
      case Woken::kTimedOut:
        return Readiness::kTimedOut;
      case Woken::kReady:
        break;
    }
    if ((out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return Readiness::kFailed;
    return Readiness::kWritable;
  }
}

ssize_t WriteSome(int fd, const char* data, std::size_t size) {
  return write(fd, data, size);
}

ssize_t SendSome(int fd, const char* data, std::size_t size) {
  return send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
}

using PutSome = ssize_t (*)(int fd, const char* data, std::size_t size);

WriteResult PutAll(PutSome put, int fd, const char* data, std::size_t size, int stall_timeout_ms,
                   bool (*give_up)()) {
  const int saved_errno = errno;
  const bool forever = stall_timeout_ms < 0;
  WriteResult result{WriteEnd::kDone, 0};
  std::optional<std::int64_t> stall_deadline_ns;
  bool stalled = false;  // the descriptor has taken nothing since stall_deadline_ns was set
  while (result.written < size) {
    const ssize_t taken = put(fd, data + result.written, size - result.written);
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
      if (!stalled && !forever) {
        stall_deadline_ns = MonotonicNs() + std::int64_t{stall_timeout_ms} * 1'000'000;
      }
      stalled = true;
      const Readiness readiness = AwaitWritable(fd, stall_deadline_ns, give_up);
      if (readiness == Readiness::kWritable) continue;
      switch (readiness) {
        case Readiness::kTimedOut:
          result.end = WriteEnd::kStalled;
          break;
        case Readiness::kGivenUp:
          result.end = WriteEnd::kGivenUp;
          break;
        default:
          result.end = WriteEnd::kGone;
      }
      break;
    }
    result.end = WriteEnd::kGone;  // a failure, or a write that took nothing without saying why
    break;
  }
  errno = saved_errno;
  return result;
}

}  // namespace

WriteResult WriteAll(int fd, const char* data, std::size_t size, int stall_timeout_ms,
                     bool (*give_up)()) {
  return PutAll(WriteSome, fd, data, size, stall_timeout_ms, give_up);
}

WriteResult SendAll(int fd, const char* data, std::size_t size, int stall_timeout_ms,
                    bool (*give_up)()) {
  return PutAll(SendSome, fd, data, size, stall_timeout_ms, give_up);
}

}  // namespace host::terminal
