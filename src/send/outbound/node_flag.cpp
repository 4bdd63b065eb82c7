#include "send/outbound/node_flag.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <thread>

#include "send/files/file_bytes.hpp"

namespace send {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargestFlag = 4096;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The flag's name hidden beside it, with this program's PID and `ending`:
// ".NNNNnnnn.bsy.PID.new" and ".NNNNnnnn.bsy.PID.old". Built by appending:
// g++ 12 at -O3 takes "." + string for an overlap.
std::string Beside(const fs::path& flag, std::string_view ending) {
  std::string name = ".";
  name += flag.filename().string();
  name += '.';
  name += std::to_string(::getpid());
  name += ending;
  return (flag.parent_path() / name).string();
}

}  // namespace

std::optional<pid_t> FlagPid(std::string_view content) {
  while (!content.empty() && IsBlank(content.front()))
    content.remove_prefix(1);
  while (!content.empty() && IsBlank(content.back()))
    content.remove_suffix(1);
  if (content.empty() || content.size() > 9) return std::nullopt;
  pid_t pid = 0;
  for (const char c : content) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0) return std::nullopt;
  return pid;
}

bool FlagLeftBehind(std::string_view content, std::chrono::seconds age, bool (*alive)(pid_t)) {
  if (age >= kStaleFlagAge) return true;
  const std::optional<pid_t> pid = FlagPid(content);
  return pid && !alive(*pid);
}

bool OtherProcessAlive(pid_t pid) {
  if (pid == ::getpid()) return false;  // a flag this program did not take
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

NodeFlag::~NodeFlag() {
  if (!held_) return;
  const EndingSignalsHeld held_back;
  // Only the flag this program made: one taken over as stale meanwhile is another's.
  struct stat status {};
  if (::lstat(path_.c_str(), &status) == 0 && status.st_ino == inode_) ::unlink(path_.c_str());
  removal_.reset();
}

int NodeFlag::Take(std::chrono::milliseconds wait) {
  const auto give_up = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const int error = TryTake();
    if (error != EEXIST) return error;
    if (TakeOverIfLeftBehind()) continue;
    if (std::chrono::steady_clock::now() >= give_up) return EEXIST;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The flag is written whole aside and linked into place, which fails if a
// flag is there: so no one ever reads a flag without its PID.
int NodeFlag::TryTake() {
  const std::string aside = Beside(path_, ".new");
  const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  const std::string pid = std::to_string(::getpid()) + "\n";
  int error = WriteWhole(fd, pid);
  struct stat status {};
  if (error == 0 && ::fstat(fd, &status) != 0) error = errno;
  ::close(fd);
  if (error == 0) {
    const EndingSignalsHeld held_back;  // linked and registered as one
    if (::link(aside.c_str(), path_.c_str()) == 0) {
      removal_.emplace(path_);
      held_ = true;
      inode_ = status.st_ino;
    } else {
      error = errno;
    }
  }
  ::unlink(aside.c_str());
  return error;
}

// A flag left behind is moved aside under a name of this program's own, so
// of two programs that judged it so only one moves it; one that turns out to
// be another's fresh flag is put back.
bool NodeFlag::TakeOverIfLeftBehind() {
  struct stat status {};
  if (::lstat(path_.c_str(), &status) != 0) return errno == ENOENT;
  const FileBytes content = ReadFileBytes(path_, kLargestFlag);
  if (content.error != 0) return content.error == ENOENT;
  const auto age = std::chrono::system_clock::now() -
                   std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
  if (!FlagLeftBehind(content.bytes, std::chrono::duration_cast<std::chrono::seconds>(age),
                      OtherProcessAlive)) {
    return false;
  }
  const std::string moved = Beside(path_, ".old");
  if (::rename(path_.c_str(), moved.c_str()) != 0) return errno == ENOENT;
  struct stat moved_status {};
  if (::lstat(moved.c_str(), &moved_status) == 0 && moved_status.st_ino != status.st_ino) {
    [[maybe_unused]] const int put_back = ::link(moved.c_str(), path_.c_str());
    ::unlink(moved.c_str());
    return false;
  }
  ::unlink(moved.c_str());
  took_over_ = true;
  return true;
}

}  // namespace send
