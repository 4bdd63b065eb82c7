#include "tty/terminal_io.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tty/terminal_signals.hpp"
#include "tty/write_all.hpp"

namespace host::terminal {

int OpenNonBlockingDescription(int fd) {
  struct stat status = {};
  if (fd < 0 || fstat(fd, &status) != 0) return -1;
  termios modes = {};
  const bool terminal = S_ISCHR(status.st_mode) && tcgetattr(fd, &modes) == 0;
  if (!terminal && !S_ISFIFO(status.st_mode)) return -1;
  // "/proc/self/fd/N", made without allocating: this runs in handlers too.
  char path[32] = "/proc/self/fd/";
  char digits[12];
  int count = 0;
  for (unsigned value = static_cast<unsigned>(fd); count == 0 || value != 0; value /= 10)
    digits[count++] = static_cast<char>('0' + value % 10);
  std::size_t at = std::strlen(path);
  while (count > 0)
    path[at++] = digits[--count];
  path[at] = '\0';
  // A terminal is opened for reading and writing; a pipe with its own flags
  // (read or write) as the board opened it.
  const int access = terminal ? O_RDWR | O_NOCTTY : fcntl(fd, F_GETFL) & O_ACCMODE;
  if (access < 0) return -1;
  return open(path, access | O_NONBLOCK | O_CLOEXEC);
}

namespace {

bool SameTerminal(int a, int b) {
  struct stat first = {}, second = {};
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
  return S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

}  // namespace

TerminalIo::~TerminalIo() {
  if (owns_input_ && input_fd_ != output_fd_) close(input_fd_);
  if (owns_output_) close(output_fd_);
}

void TerminalIo::Open() {
  const int output = OpenNonBlockingDescription(STDOUT_FILENO);
  if (output >= 0) {
    output_fd_ = output;
    owns_output_ = true;
  }
  if (owns_output_ && SameTerminal(STDIN_FILENO, STDOUT_FILENO)) {
    input_fd_ = output_fd_;
    owns_input_ = true;
    return;
  }
  const int input = OpenNonBlockingDescription(STDIN_FILENO);
  if (input >= 0) {
    input_fd_ = input;
    owns_input_ = true;
  }
}

void TerminalIo::OpenSerial(int fd) {
  const int own = OpenNonBlockingDescription(fd);
  input_fd_ = output_fd_ = own >= 0 ? own : fd;
  owns_input_ = owns_output_ = own >= 0;
}

void TerminalIo::OpenCallerSocket(int fd) {
  UseCallerSocket(fd);
  input_fd_ = output_fd_ = fd;
  socket_.emplace(fd);
}

void TerminalIo::Adopt(int input_fd, int output_fd) {
  input_fd_ = input_fd;
  output_fd_ = output_fd;
}

TerminalSize TerminalIo::Size() const {
  winsize size = {};
  if (ioctl(output_fd_, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_col, size.ws_row};
}

bool TerminalIo::Write(std::string_view bytes) {
  // Waits for as long as it takes, but not past an ending that is due.
  if (socket_) return socket_->Send(bytes, kNeverGiveUp, EndingDue).end == WriteEnd::kDone;
  return WriteAll(output_fd_, bytes.data(), bytes.size(), kNeverGiveUp, EndingDue).end ==
         WriteEnd::kDone;
}

WriteResult TerminalIo::WriteNow(std::string_view bytes) {
  if (socket_) return socket_->Send(bytes, 0);
  return WriteAll(output_fd_, bytes.data(), bytes.size(), 0);
}

ReadOutcome TerminalIo::Read(std::span<std::uint8_t> buffer, std::size_t& length) {
  if (socket_) {
    const long got = socket_->Receive(buffer);
    if (got < 0) return ReadOutcome::kGone;
    length = static_cast<std::size_t>(got);
    return got > 0 ? ReadOutcome::kData : ReadOutcome::kNothing;
  }
  for (;;) {
    const ssize_t got = read(input_fd_, buffer.data(), buffer.size());
    if (got > 0) {
      length = static_cast<std::size_t>(got);
      return ReadOutcome::kData;
    }
    if (got == 0) return ReadOutcome::kGone;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadOutcome::kNothing;
    return ReadOutcome::kGone;
  }
}

}  // namespace host::terminal
