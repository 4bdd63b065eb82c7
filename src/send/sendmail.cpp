#include "send/sendmail.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "send/child_wait.hpp"
#include "send/file_bytes.hpp"

namespace send {
namespace {

using Status = SendmailResult::Status;

SendmailResult Fail(Status status, std::string fault) {
  return {status, std::move(fault)};
}

// The first line the MTA wrote, as a message may quote it: printable ASCII,
// at most 200 bytes.
std::string FirstLine(int fd) {
  std::string said(512, '\0');
  const ssize_t got = ::pread(fd, said.data(), said.size(), 0);
  said.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  const std::size_t start = said.find_first_not_of("\r\n");
  if (start == std::string::npos) return {};
  std::string line = said.substr(start, said.find_first_of("\r\n", start) - start).substr(0, 200);
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  }
  return line;
}

}  // namespace

SendmailResult RunSendmail(const std::string& sendmail, const std::string& from,
                           const std::string& to, const std::string& message,
                           std::chrono::seconds bound) {
  if (::access(sendmail.c_str(), X_OK) != 0) {
    return Fail(Status::kFailed, "cannot run " + sendmail + ": " + std::strerror(errno));
  }
  // What the MTA prints is kept apart (the caller's terminal may be a
  // caller's screen) and its first line quoted in the one line of a failure.
  const int said = ::memfd_create("mlkapp-send-mta", MFD_CLOEXEC);
  int input[2];
  if (said < 0 || ::pipe2(input, O_CLOEXEC) != 0) {
    if (said >= 0) ::close(said);
    return Fail(Status::kTryAgain, std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  const ChildStatusKept status_kept;
  // Every argument is built before the fork: the child only execs.
  const char* argv[] = {sendmail.c_str(), "-i", "-f", from.c_str(), "--", to.c_str(), nullptr};
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(input[0]);
    ::close(input[1]);
    ::close(said);
    return Fail(Status::kTryAgain,
                std::string("cannot start ") + sendmail + ": " + std::strerror(errno));
  }
  if (child == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(said, STDOUT_FILENO);
    ::dup2(said, STDERR_FILENO);
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(sendmail.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(input[0]);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  // A child that stops reading (EPIPE) is judged by its exit status.
  WriteWhole(input[1], message);
  ::close(input[1]);
  ::sigaction(SIGPIPE, &previous, nullptr);
  const std::optional<int> reaped = WaitWithin(child, bound, child);
  const std::string line = FirstLine(said);
  ::close(said);
  const std::string quoted = line.empty() ? "" : " (" + line + ")";
  if (!reaped) {
    return Fail(Status::kTryAgain, sendmail + " did not finish within " +
                                       std::to_string(bound.count()) + " s and was stopped");
  }
  const int status = *reaped;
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

}  // namespace send
