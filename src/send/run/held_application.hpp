#pragma once
// An application file held by the run that sends it, so that runs started
// together (three mlkapp-send FILE at once, two overlapping --pending runs)
// send it once: the file is opened without waiting (a FIFO or a device given
// for it is refused, never blocked on), locked (flock, exclusive) for as long
// as the run works on it, and read through the same descriptor, so what is
// sent is what was locked. A file the holder removed meanwhile (--pending
// removes what went) is found gone, never sent again.

#include <chrono>
#include <filesystem>
#include <string>

#include "send/files/file_bytes.hpp"

namespace send {

class HeldApplication {
 public:
  enum class Status {
    kHeld,    // locked by this run, and still the file of that name
    kBusy,    // another run holds it, and did not let go within the wait
    kFailed,  // it cannot be opened (error(): errno; EINVAL: not a regular file)
  };

  HeldApplication() = default;
  ~HeldApplication();  // lets go of the lock
  HeldApplication(const HeldApplication&) = delete;
  HeldApplication& operator=(const HeldApplication&) = delete;

  // Opens and locks `path`, waiting up to `wait` for another run to let go.
  // A file removed while waiting fails with ENOENT.
  Status Hold(const std::filesystem::path& path, std::chrono::milliseconds wait);
  int error() const { return error_; }

  // The held file's bytes, read whole (see ReadFileBytes).
  FileBytes Read(std::size_t limit) const { return ReadOpenFile(fd_, limit); }

 private:
  void LetGo();

  int fd_ = -1;
  int error_ = 0;
};

}  // namespace send
