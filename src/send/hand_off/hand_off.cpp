#include "send/hand_off/hand_off.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "saving/work_in_progress.hpp"
#include "send/application/application_reader.hpp"
#include "send/child/child_wait.hpp"
#include "send/files/file_bytes.hpp"
#include "send/options/send_options.hpp"
#include "send/record/sent_record.hpp"

namespace send {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOwnPrefix = "mlkapp-send: ";

HandOffPlan g_plan;

bool Executable(const fs::path& path) {
  return !path.empty() && ::access(path.c_str(), X_OK) == 0 && !fs::is_directory(path);
}

// What became of a send within the bound.
struct Outcome {
  // kCutShort: mlkapp-send (or its watcher) was ended by a signal, before or
  // after the application went.
  enum class Kind { kEnded, kStillRunning, kCutShort, kNotRun };
  Kind kind = Kind::kNotRun;
  int status = -1;     // mlkapp-send's exit status when it exited; -1 when a signal ended it
  std::string reason;  // its line on standard error, or why it could not run or what ended it
};

// The first line written to `fd`, without mlkapp-send's own prefix.
std::string FirstLine(int fd) {
  std::string said(1024, '\0');
  const ssize_t got = ::pread(fd, said.data(), said.size(), 0);
  said.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  said = said.substr(0, said.find('\n'));
  if (said.starts_with(kOwnPrefix)) said.erase(0, kOwnPrefix.size());
  return said;
}

// Every signal at its default action and none blocked: the watcher and
// mlkapp-send take none of mlkapp's handlers, mask or ignored signals.
void DefaultSignals() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    ::signal(signal_number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Closes every descriptor from 3 on but `one` and `other` (both 3 or more).
void CloseAllBut(int one, int other) {
  const unsigned low = static_cast<unsigned>(std::min(one, other));
  const unsigned high = static_cast<unsigned>(std::max(one, other));
  if (low > 3) ::close_range(3, low - 1, 0);
  if (high > low + 1) ::close_range(low + 1, high - 1, 0);
  ::close_range(high + 1, ~0u, 0);
}

// The watcher: runs mlkapp-send, waits for it however long it takes, removes
// the pending copy it sent (and its record) once it went, and writes the
// wait status to `result`. Detached from mlkapp: a session of its own, no
// terminal, nothing of mlkapp's open but `said` and `result`, so it and
// mlkapp-send go on whatever becomes of the door.
[[noreturn]] void WatchSend(char* const argv[], int said, int result, const std::string& copy) {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    ::dup2(null, fd);
  CloseAllBut(said, result);  // the caller's terminal or socket among them
  const pid_t sender = ::fork();
  if (sender == 0) {
    ::dup2(said, STDOUT_FILENO);
    ::dup2(said, STDERR_FILENO);
    ::close_range(3, ~0u, 0);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  int status = 0;
  if (sender < 0) {
    status = W_EXITCODE(127, 0);
  } else {
    while (::waitpid(sender, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::signal(SIGPIPE, SIG_IGN);  // the door may have stopped listening: the copy is what counts
  const bool went = WIFEXITED(status) &&
                    (WEXITSTATUS(status) == kExitSent || WEXITSTATUS(status) == kExitAlreadySent);
  if (went && !copy.empty()) {
    ::unlink(copy.c_str());
    ::unlink(SentRecordPath(copy).c_str());
  }
  [[maybe_unused]] const ssize_t told = ::write(result, &status, sizeof status);
  ::_exit(0);
}

// Why a send ended as `status` says, where mlkapp-send said nothing.
std::string EndOf(int status, const HandOffPlan& plan) {
  if (WIFSIGNALED(status)) {
    const char* name = sigabbrev_np(WTERMSIG(status));
    return "mlkapp-send was ended by " +
           (name != nullptr ? "SIG" + std::string(name) : std::to_string(WTERMSIG(status)));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return "cannot run " + plan.program;
  return "mlkapp-send exited with status " + std::to_string(WEXITSTATUS(status));
}

// Reads the wait status the watcher writes to `result`, for at most `bound`.
// Nothing: the send is still at it.
std::optional<int> AwaitResult(int result, std::chrono::milliseconds bound, bool& lost) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    pollfd ready{result, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (polled < 0 && errno == EINTR) continue;  // a signal held for the end of the send
    if (polled <= 0) return std::nullopt;
    int status = 0;
    const ssize_t got = ::read(result, &status, sizeof status);
    if (got < 0 && errno == EINTR) continue;
    if (got == static_cast<ssize_t>(sizeof status)) return status;
    lost = true;  // the watcher ended without a word
    return std::nullopt;
  }
}

// Runs mlkapp-send on `path` through a detached watcher (WatchSend), which
// removes `copy` once it went ("" for none), and waits for it at most
// plan.bound. A send still running then is left to finish: it is never
// killed, as one that has not answered yet may still go through.
Outcome RunSendProgram(const HandOffPlan& plan, const std::string& path, const std::string& copy) {
  std::vector<std::string> words = {plan.program};
  words.insert(words.end(), plan.arguments.begin(), plan.arguments.end());
  words.insert(words.end(), {"--", path});
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  const auto cannot_run = [](int error) {
    return Outcome{Outcome::Kind::kNotRun, -1,
                   std::string("cannot run mlkapp-send: ") + std::strerror(error)};
  };
  const int said = ::memfd_create("mlkapp-send-said", MFD_CLOEXEC);
  if (said < 0) return cannot_run(errno);
  int result[2];
  if (::pipe2(result, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(said);
    return cannot_run(error);
  }
  const ChildStatusKept status_kept;
  // A child that starts the watcher and ends at once, so the watcher is
  // nobody's child here and outlives the door without a trace in it.
  const pid_t starter = ::fork();
  if (starter == 0) {
    DefaultSignals();
    ::setsid();
    ::close(result[0]);
    if (::fork() == 0) WatchSend(argv.data(), said, result[1], copy);
    ::_exit(0);
  }
  const int error = errno;
  ::close(result[1]);
  if (starter < 0) {
    ::close(result[0]);
    ::close(said);
    return cannot_run(error);
  }
  int started = 0;
  while (::waitpid(starter, &started, 0) < 0 && errno == EINTR) {
  }
  bool lost = false;
  const std::optional<int> status = AwaitResult(result[0], plan.bound, lost);
  ::close(result[0]);
  Outcome outcome;
  if (status) {
    outcome.kind = WIFSIGNALED(*status) ? Outcome::Kind::kCutShort : Outcome::Kind::kEnded;
    outcome.status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    outcome.reason = FirstLine(said);
    if (outcome.reason.empty()) outcome.reason = EndOf(*status, plan);
  } else if (lost) {
    outcome.kind = Outcome::Kind::kCutShort;
    outcome.reason = "its watcher was ended";
  } else {
    outcome.kind = Outcome::Kind::kStillRunning;
  }
  ::close(said);
  return outcome;
}

long long UtcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &utc);
  return std::stoll(text);
}

// A copy of the application in the pending folder; answers its path, or
// empty with `fault` set.
std::string KeepPending(const fs::path& application, const fs::path& folder, std::string& fault) {
  const FileBytes bytes = ReadFileBytes(application, kLargestApplication);
  if (bytes.error != 0) {
    fault = std::strerror(bytes.error);
    return {};
  }
  // Made as mlkapp makes the application: 0666 less the umask.
  const fs::path copy =
      folder / PendingName(application.filename().string(), UtcStamp(), ::getpid());
  if (const int error = ReplaceFile(copy, bytes.bytes, 0666); error != 0) {
    fault = std::strerror(error);
    return {};
  }
  return copy.string();
}

}  // namespace

std::string FindSendProgram(const std::string& self, const char* path_variable) {
  std::error_code ignored;
  const fs::path beside = fs::canonical(self, ignored).parent_path() / "mlkapp-send";
  if (Executable(beside)) return beside.string();
  const std::string path = path_variable == nullptr ? "" : path_variable;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const fs::path folder = path.substr(start, end - start);
    // Only absolute folders: an empty or relative entry would mean the
    // current directory, which a caller's files share.
    if (folder.is_absolute() && Executable(folder / "mlkapp-send")) {
      return (folder / "mlkapp-send").string();
    }
    start = end + 1;
  }
  return {};
}

std::string HandOff(const HandOffPlan& plan, const std::string& name) {
  const fs::path application =
      plan.output_dir.empty() ? fs::path(name) : fs::path(plan.output_dir) / name;
  const std::string said = "mlkapp: application " + name;
  // The copy first, synced, and the send made of it: from here on the
  // application is sent or waits in the pending folder, whatever ends the
  // send or the door.
  std::string fault;
  const std::string kept =
      plan.pending_dir ? KeepPending(application, *plan.pending_dir, fault) : std::string();
  const std::string no_copy = plan.pending_dir && kept.empty()
                                  ? "; no copy could be kept in " + *plan.pending_dir + ": " + fault
                                  : std::string();
  const Outcome outcome = RunSendProgram(plan, kept.empty() ? application.string() : kept, kept);
  // A send that has not answered, or was cut short, may have gone or may
  // still go: never said to have failed.
  if (outcome.kind == Outcome::Kind::kStillRunning) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(plan.bound).count();
    const std::string line = said + " still being sent after " + std::to_string(seconds) + " s";
    if (kept.empty()) return line + " (mlkapp-send goes on with it)" + no_copy;
    return line + "; kept for sending as " + kept;
  }
  if (outcome.kind == Outcome::Kind::kCutShort) {
    const std::string line = said + " may not have been sent (" + outcome.reason + ")";
    return kept.empty() ? line + no_copy : line + "; kept for sending as " + kept;
  }
  if (outcome.status == kExitSent) return said + " queued for the network";
  if (outcome.status == kExitAlreadySent)
    return said + " went to the network before; not sent again";
  // A --pending run that took the copy first (between its making and this
  // send's lock) removes it only once it went.
  std::error_code ignored;
  if (!kept.empty() && !fs::exists(kept, ignored) && !ignored) {
    return said + " sent by another run of mlkapp-send, which took it from the pending folder";
  }
  const std::string line = said + " not sent (" + outcome.reason + ")";
  if (kept.empty()) return line + no_copy;
  return line + "; kept as " + kept + " for mlkapp-send --pending";
}

void HandOffEveryApplication(HandOffPlan plan) {
  g_plan = std::move(plan);
  saving::OnApplicationWritten([](const std::string& name) { return HandOff(g_plan, name); });
}

}  // namespace send
