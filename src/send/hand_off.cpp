#include "send/hand_off.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "saving/work_in_progress.hpp"
#include "send/application_reader.hpp"
#include "send/child_wait.hpp"
#include "send/file_bytes.hpp"
#include "send/send_options.hpp"

namespace send {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOwnPrefix = "mlkapp-send: ";

HandOffPlan g_plan;

bool Executable(const fs::path& path) {
  return !path.empty() && ::access(path.c_str(), X_OK) == 0 && !fs::is_directory(path);
}

struct Outcome {
  int status = -1;     // mlkapp-send's exit status; -1: it could not run or was stopped
  std::string reason;  // its line on standard error, or why it could not run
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

Outcome RunSendProgram(const HandOffPlan& plan, const std::string& path) {
  std::vector<std::string> words = {plan.program};
  words.insert(words.end(), plan.arguments.begin(), plan.arguments.end());
  words.insert(words.end(), {"--", path});
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  const int said = ::memfd_create("mlkapp-send-said", MFD_CLOEXEC);
  if (said < 0) return {-1, std::string("cannot run mlkapp-send: ") + std::strerror(errno)};
  const ChildStatusKept status_kept;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(said);
    return {-1, std::string("cannot run mlkapp-send: ") + std::strerror(errno)};
  }
  if (child == 0) {
    // A group of its own, so that the bound ends the MTA it runs too; none
    // of the caller's terminal, signal mask or ignored signals.
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(null, STDIN_FILENO);
    ::dup2(said, STDOUT_FILENO);
    ::dup2(said, STDERR_FILENO);
    ::close_range(3, ~0u, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::setpgid(child, child);
  const std::optional<int> status = WaitWithin(child, plan.bound, -child);
  if (!status) {
    ::close(said);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(plan.bound).count();
    return {-1, "mlkapp-send did not finish within " + std::to_string(seconds) + " s"};
  }
  Outcome outcome;
  outcome.status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  outcome.reason = FirstLine(said);
  ::close(said);
  if (outcome.status == 127 && outcome.reason.empty())
    outcome.reason = "cannot run " + plan.program;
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
  const Outcome outcome = RunSendProgram(plan, application.string());
  if (outcome.status == kExitSent) return said + " queued for the network";
  if (outcome.status == kExitAlreadySent)
    return said + " went to the network before; not sent again";
  std::string line = said + " not sent (" + outcome.reason + ")";
  if (!plan.pending_dir) return line;
  std::string fault;
  const std::string kept = KeepPending(application, *plan.pending_dir, fault);
  if (kept.empty()) return line + "; no copy could be kept in " + *plan.pending_dir + ": " + fault;
  return line + "; kept as " + kept + " for mlkapp-send --pending";
}

void HandOffEveryApplication(HandOffPlan plan) {
  g_plan = std::move(plan);
  pc::OnApplicationWritten([](const std::string& name) { return HandOff(g_plan, name); });
}

}  // namespace send
