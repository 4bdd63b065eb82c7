#include "tty/caller_socket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>

#include "telnet/telnet_codes.hpp"
#include "telnet/telnet_escape.hpp"

namespace host::terminal {
namespace {

std::atomic<int> g_caller_fd{-1};
// A send stopped between a data byte 255 and its double: the double is owed.
std::atomic<bool> g_iac_owed{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the caller's socket is written to from signal handlers");

constexpr char kIacByte = static_cast<char>(telnet::kIac);

bool SendWhole(int fd, std::string_view bytes, int stall_timeout_ms) {
  return SendAll(fd, bytes.data(), bytes.size(), stall_timeout_ms).end == WriteEnd::kDone;
}

}  // namespace

void UseCallerSocket(int fd) {
  if (fd >= 0) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  g_caller_fd.store(fd);
}

int CallerSocketFd() {
  return g_caller_fd.load();
}

bool IsCallerSocket(int fd) {
  const int caller_fd = g_caller_fd.load();
  if (caller_fd < 0) return false;
  struct stat caller = {}, other = {};
  if (fstat(caller_fd, &caller) != 0 || fstat(fd, &other) != 0) return false;
  return caller.st_dev == other.st_dev && caller.st_ino == other.st_ino;
}

bool SendOwedIac(int stall_timeout_ms) {
  const int fd = g_caller_fd.load();
  if (fd < 0 || !g_iac_owed.load()) return true;
  if (!SendWhole(fd, std::string_view(&kIacByte, 1), stall_timeout_ms)) return false;
  g_iac_owed.store(false);
  return true;
}

void SendTextToCaller(std::string_view text, int stall_timeout_ms) {
  const int fd = g_caller_fd.load();
  if (fd < 0 || !SendOwedIac(stall_timeout_ms)) return;
  // Piece by piece, without a buffer: this runs in handlers too.
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool bare_lf = text[at] == '\n' && (at == 0 || text[at - 1] != '\r');
    const bool iac = text[at] == kIacByte;
    if (!bare_lf && !iac) continue;
    if (!SendWhole(fd, text.substr(start, at - start), stall_timeout_ms)) return;
    if (!SendWhole(fd, bare_lf ? std::string_view("\r\n") : std::string_view("\xff\xff", 2),
                   stall_timeout_ms)) {
      return;
    }
    start = at + 1;
  }
  SendWhole(fd, text.substr(start), stall_timeout_ms);
}

long CallerSocket::Receive(std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t got = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got == 0) return -1;  // the caller closed the connection
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    const std::size_t data = reader_.Read(buffer.first(static_cast<std::size_t>(got)), answers_);
    // Sent now if the socket takes them; a send that fails is the next
    // write's to find out.
    if (!answers_.empty()) SendOwed(0, nullptr);
    return static_cast<long>(data);
  }
}

WriteResult CallerSocket::SendOwed(int stall_timeout_ms, bool (*give_up)()) {
  if (g_iac_owed.load()) {
    const WriteResult iac = SendAll(fd_, &kIacByte, 1, stall_timeout_ms, give_up);
    if (iac.end != WriteEnd::kDone) return {iac.end, 0};
    g_iac_owed.store(false);
  }
  const WriteResult answers =
      SendAll(fd_, answers_.data(), answers_.size(), stall_timeout_ms, give_up);
  answers_.erase(0, answers.written);
  return {answers.end, 0};
}

WriteResult CallerSocket::Send(std::string_view data, int stall_timeout_ms, bool (*give_up)()) {
  const WriteResult owed = SendOwed(stall_timeout_ms, give_up);
  if (owed.end != WriteEnd::kDone) return owed;
  wire_.clear();
  telnet::AppendEscaped(data, wire_);
  const WriteResult sent = SendAll(fd_, wire_.data(), wire_.size(), stall_timeout_ms, give_up);
  const telnet::DataTaken taken = telnet::DataBytesTaken(data, sent.written);
  if (taken.iac_owed) g_iac_owed.store(true);
  return {sent.end, taken.bytes};
}

}  // namespace host::terminal
