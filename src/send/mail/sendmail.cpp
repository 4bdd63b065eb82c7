#include "send/mail/sendmail.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "send/child/child_wait.hpp"
#include "send/signals/ending_signals.hpp"

extern char** environ;

namespace send {
namespace {

using Status = SendmailResult::Status;
using Clock = std::chrono::steady_clock;

// What is kept of the MTA's output: more than the first line a fault quotes.
constexpr std::size_t kKeptOutput = 1024;
constexpr std::chrono::milliseconds kLook{20};

SendmailResult Fail(Status status, std::string fault) {
  return {status, std::move(fault)};
}

// The first line the MTA wrote, as a message may quote it: printable ASCII,
// at most 200 bytes.
std::string FirstLine(const std::string& said) {
  const std::size_t start = said.find_first_not_of("\r\n");
  if (start == std::string::npos) return {};
  std::string line = said.substr(start, said.find_first_of("\r\n", start) - start).substr(0, 200);
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  }
  return line;
}

// The MTA started in a process group of its own (so a bound, or an ending
// signal to mlkapp-send, ends whatever it started too), the message pipe
// on its standard input and the output pipe on its standard output and
// error. Answers its PID, or errno negated: posix_spawn reports why the
// exec failed.
pid_t StartMta(const std::string& sendmail, char* const argv[], int input, int output) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  const int error = ::posix_spawn(&child, sendmail.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error == 0 ? child : -error;
}

// The message fed to the MTA while its output is read, each as far as the
// pipes take it without waiting, until the MTA exits or the bound passes.
// Only the first kKeptOutput bytes of the output are kept.
class Exchange {
 public:
  Exchange(int input, int output, const std::string& message)
      : input_(input), output_(output), message_(message) {
    ::fcntl(input_, F_SETFL, O_NONBLOCK);
    ::fcntl(output_, F_SETFL, O_NONBLOCK);
    if (message_.empty()) CloseInput();
  }
  ~Exchange() {
    CloseInput();
    if (output_ >= 0) ::close(output_);
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Whether the MTA exited by `give_up` (it is left unreaped, so its group's
  // ID stays its own until the caller lets go of it).
  bool Run(pid_t child, Clock::time_point give_up) {
    for (;;) {
      siginfo_t info{};
      const int waited =
          ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT);
      if (waited == 0 && info.si_pid == child) {
        Read();  // what it wrote last, as far as it is there
        return true;
      }
      const auto left = give_up - Clock::now();
      if ((waited < 0 && errno != EINTR) || left <= Clock::duration::zero()) return false;
      pollfd fds[2] = {{output_, POLLIN, 0}, {input_, POLLOUT, 0}};
      const auto wait = std::min<Clock::duration>(left, kLook);
      ::poll(fds, 2, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
      if (fds[0].revents != 0) Read();
      if (fds[1].revents != 0) Write();
    }
  }

  const std::string& Said() const { return said_; }

 private:
  void Read() {
    char buffer[65536];
    while (output_ >= 0) {
      const ssize_t got = ::read(output_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // At its end (every writer gone) the pipe is no longer watched.
        if (got == 0) {
          ::close(output_);
          output_ = -1;
        }
        return;
      }
      const std::size_t room = kKeptOutput - std::min(kKeptOutput, said_.size());
      said_.append(buffer, std::min(room, static_cast<std::size_t>(got)));
    }
  }

  void Write() {
    while (input_ >= 0 && written_ < message_.size()) {
      const ssize_t wrote = ::write(input_, message_.data() + written_, message_.size() - written_);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0 && errno == EAGAIN) return;
      // A child that stops reading (EPIPE) is judged by its exit status.
      if (wrote < 0) break;
      written_ += static_cast<std::size_t>(wrote);
    }
    CloseInput();
  }

  void CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  int input_;
  int output_;
  const std::string& message_;
  std::size_t written_ = 0;
  std::string said_;
};

// SIGPIPE ignored while it lives: a write to an MTA that stopped reading
// answers EPIPE instead of ending mlkapp-send.
class SigpipeIgnored {
 public:
  SigpipeIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~SigpipeIgnored() { ::sigaction(SIGPIPE, &previous_, nullptr); }
  SigpipeIgnored(const SigpipeIgnored&) = delete;
  SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

 private:
  struct sigaction previous_ {};
};

SendmailResult Judge(const std::string& sendmail, int status, const std::string& said) {
  const std::string line = FirstLine(said);
  const std::string quoted = line.empty() ? "" : " (" + line + ")";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {Status::kSent, {}};
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code == kExitTryAgain) {
      return Fail(Status::kTryAgain, sendmail + " exited with status 75, try again later" + quoted);
    }
    return Fail(Status::kFailed, sendmail + " exited with status " + std::to_string(code) + quoted);
  }
  return Fail(Status::kFailed,
              sendmail + " ended by signal " + std::to_string(WTERMSIG(status)) + quoted);
}

}  // namespace

SendmailResult RunSendmail(const std::string& sendmail, const std::string& from,
                           const std::string& to, const std::string& message,
                           std::chrono::seconds bound) {
  // What the MTA prints is kept apart (the caller's terminal may be a
  // caller's screen) and its first line quoted in the one line of a failure.
  int input[2], output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) {
    return Fail(Status::kTryAgain, std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  if (::pipe2(output, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(input[0]);
    ::close(input[1]);
    return Fail(Status::kTryAgain, std::string("cannot make a pipe: ") + std::strerror(error));
  }
  const ChildStatusKept status_kept;
  const SigpipeIgnored sigpipe_ignored;
  const char* argv[] = {sendmail.c_str(), "-i", "-f", from.c_str(), "--", to.c_str(), nullptr};
  pid_t child = -1;
  std::optional<GroupEndedOnEndingSignal> ended_with_us;
  {
    // Started and registered as one step: an ending signal between would
    // leave the MTA running on.
    const EndingSignalsHeld held;
    child = StartMta(sendmail, const_cast<char* const*>(argv), input[0], output[1]);
    if (child > 0) ended_with_us.emplace(child);
  }
  ::close(input[0]);
  ::close(output[1]);
  if (child < 0) {
    ::close(input[1]);
    ::close(output[0]);
    return Fail(Status::kFailed, "could not run " + sendmail + ": " + std::strerror(-child));
  }
  Exchange exchange(input[1], output[0], message);
  if (!exchange.Run(child, Clock::now() + bound)) {
    EndGroup(child, kEndGrace);
    return Fail(Status::kTryAgain, sendmail + " did not finish within " +
                                       std::to_string(bound.count()) + " s and was stopped");
  }
  // Exited: what it left running (a real MTA's delivery in the background)
  // is its own from here on, and no longer ended with mlkapp-send.
  ended_with_us.reset();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return Judge(sendmail, status, exchange.Said());
}

}  // namespace send
