/*
 * Takes an exclusive flock on a file and then makes sure the path still leads to that file. The
 * lock lives with the open descriptor, so closing it in LetGo gives the lock up, and the object
 * has to last as long as the work on the file. When the name has come to mean another file, Hold
 * opens it afresh; the deadline is set once, before the first round.
 */
#include "send/run/held_application.hpp"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace send {
namespace {

constexpr std::chrono::milliseconds kLockPoll{20};

bool SameFile(int fd, const std::filesystem::path& path) {
  struct stat held {
  }, named{};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

HeldApplication::~HeldApplication() {
  LetGo();
}

void HeldApplication::LetGo() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

HeldApplication::Status HeldApplication::Hold(const std::filesystem::path& path,
                                              std::chrono::milliseconds wait) {
  LetGo();
  const auto give_up = std::chrono::steady_clock::now() + wait;
  for (;;) {
    fd_ = OpenWithoutWaiting(path);
    if (fd_ < 0) {
      error_ = errno;
      return Status::kFailed;
    }
    struct stat status {};
    error_ = ::fstat(fd_, &status) != 0 ? errno : S_ISREG(status.st_mode) ? 0 : EINVAL;
    if (error_ != 0) {
      LetGo();
      return Status::kFailed;
    }
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        error_ = errno;
        LetGo();
        return Status::kFailed;
      }
      // Tested after a failed attempt, so a wait of zero still tries the lock once.
      if (std::chrono::steady_clock::now() >= give_up) {
        LetGo();
        return Status::kBusy;
      }
      std::this_thread::sleep_for(kLockPoll);
    }
    // Locked: still the file of that name? The run that had it may have
    // removed it, or a new file may have been put under the name.
    if (SameFile(fd_, path)) return Status::kHeld;
    LetGo();
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) {
      error_ = errno;
      return Status::kFailed;
    }
  }
}

}  // namespace send
