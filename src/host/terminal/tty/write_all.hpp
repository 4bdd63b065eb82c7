#pragma once
// The one way bytes reach a descriptor: every writer of the host (frames,
// the restore, the failure report) goes through WriteAll, which is
// async-signal-safe so that a signal handler can use it too.

#include <cstddef>
#include <cstdint>

namespace host::terminal {

// A stall time-out that never runs out.
constexpr int kNeverGiveUp = -1;

enum class WriteEnd : std::uint8_t {
  kDone,     // every byte was taken
  kStalled,  // the descriptor took nothing for the whole stall time-out
  kGone,     // the descriptor failed (EIO, EPIPE, a hang-up, a bad descriptor)
  kGivenUp,  // a wait was interrupted by a handler and `give_up` said to stop waiting
};

struct WriteResult {
  WriteEnd end;
  std::size_t written;  // how many bytes were taken, in every case
};

// Writes `size` bytes to `fd`, retrying short writes and EINTR. Whenever the
// descriptor takes nothing (EAGAIN), waits for it to take more, giving up
// once it has taken nothing for `stall_timeout_ms` (0: never wait, which
// writes what fits now; kNeverGiveUp: wait for as long as it takes).
// Whenever a signal handler interrupts a wait, `give_up` (when given) is
// asked whether to stop waiting (an ending is due that the write must not
// hold off). Async-signal-safe: only write, WaitUntil and the monotonic
// clock; errno is left as it was found.
WriteResult WriteAll(int fd, const char* data, std::size_t size, int stall_timeout_ms,
                     bool (*give_up)() = nullptr);

// As WriteAll, on a socket the program shares with its parent (a door
// caller's, the board's own): each send is told not to wait and raises no
// SIGPIPE, so the description the board holds keeps its flags.
WriteResult SendAll(int fd, const char* data, std::size_t size, int stall_timeout_ms,
                    bool (*give_up)() = nullptr);

}  // namespace host::terminal
