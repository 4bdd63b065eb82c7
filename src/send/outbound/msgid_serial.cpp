#include "send/outbound/msgid_serial.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "send/packet/packet.hpp"

namespace send {
namespace {

constexpr const char* kBookName = ".mlkapp-send-msgid";
constexpr std::size_t kBookBytes = 9;  // eight hex digits and "\n"

// The book open and locked for the life of this.
class LockedBook {
 public:
  explicit LockedBook(const std::filesystem::path& path, bool write) {
    fd_ = ::open(path.c_str(), (write ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    while (::flock(fd_, write ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        return;
      }
    }
  }
  ~LockedBook() {
    if (fd_ >= 0) ::close(fd_);  // and the lock with it
  }
  LockedBook(const LockedBook&) = delete;
  LockedBook& operator=(const LockedBook&) = delete;

  int Error() const { return error_; }

  std::optional<std::uint32_t> Last() const {
    char text[kBookBytes + 1];
    const ssize_t got = ::pread(fd_, text, sizeof text, 0);
    if (got < 0) return std::nullopt;
    return ReadSerialBook(std::string_view(text, static_cast<std::size_t>(got)));
  }

  int Remember(std::uint32_t serial) {
    const std::string text = SerialHex(serial) + "\n";
    if (::pwrite(fd_, text.data(), kBookBytes, 0) != static_cast<ssize_t>(kBookBytes)) return errno;
    if (::ftruncate(fd_, kBookBytes) != 0 || ::fsync(fd_) != 0) return errno;
    return 0;
  }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace

bool SerialAfter(std::uint32_t serial, std::uint32_t other) {
  return static_cast<std::int32_t>(serial - other) > 0;
}

std::uint32_t NextSerial(std::optional<std::uint32_t> last, std::uint32_t floor) {
  if (!last) return floor;
  const std::uint32_t after = *last + 1;
  return SerialAfter(floor, after) ? floor : after;
}

std::optional<std::uint32_t> ReadSerialBook(std::string_view text) {
  if (text.size() != kBookBytes || text.back() != '\n') return std::nullopt;
  std::uint32_t serial = 0;
  const char* end = text.data() + kBookBytes - 1;
  const auto [stop, error] = std::from_chars(text.data(), end, serial, 16);
  if (error != std::errc() || stop != end) return std::nullopt;
  return serial;
}

TakenSerial TakeSerial(const std::filesystem::path& outbound, std::uint32_t floor,
                       const std::function<bool(std::uint32_t)>& taken, bool dry_run) {
  const std::filesystem::path path = outbound / kBookName;
  TakenSerial result;
  std::optional<LockedBook> book;
  std::optional<std::uint32_t> last;
  if (!dry_run || ::access(path.c_str(), F_OK) == 0) {
    book.emplace(path, !dry_run);
    if (book->Error() != 0) {
      result.error = book->Error();
      return result;
    }
    last = book->Last();
  }
  result.serial = NextSerial(last, floor);
  while (taken(result.serial))
    ++result.serial;
  if (!dry_run) result.error = book->Remember(result.serial);
  return result;
}

}  // namespace send
