#include "send/outbound.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "send/ending_signals.hpp"
#include "send/file_bytes.hpp"

namespace send {
namespace {

namespace fs = std::filesystem;

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

std::string Why(int error) {
  return std::strerror(error);
}

// The node's flag, held from Take to the end of its life, and removed by an
// ending signal meanwhile.
class NodeFlag {
 public:
  explicit NodeFlag(fs::path path) : path_(std::move(path)) {}
  ~NodeFlag() {
    if (!held_) return;
    const EndingSignalsHeld held_back;
    ::unlink(path_.c_str());
    removal_.reset();
  }
  NodeFlag(const NodeFlag&) = delete;
  NodeFlag& operator=(const NodeFlag&) = delete;

  // 0 when taken; EEXIST when still held by another after `wait`; else errno.
  int Take(std::chrono::milliseconds wait) {
    const auto give_up = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const EndingSignalsHeld held_back;  // created and registered as one
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) {
        removal_.emplace(path_);
        const std::string pid = std::to_string(::getpid()) + "\n";
        [[maybe_unused]] const ssize_t ignored = ::write(fd, pid.data(), pid.size());
        ::close(fd);
        held_ = true;
        return 0;
      }
      if (errno != EEXIST) return errno;
      if (std::chrono::steady_clock::now() >= give_up) return EEXIST;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

 private:
  fs::path path_;
  bool held_ = false;
  std::optional<RemovedOnEndingSignal> removal_;
};

// The zone folder, made for this message and removed again if it failed.
class ZoneFolder {
 public:
  ~ZoneFolder() {
    if (made_ && !kept_) ::rmdir(path_.c_str());
  }
  int Make(const fs::path& path) {
    path_ = path;
    if (::mkdir(path.c_str(), 0755) == 0) {
      made_ = true;
      return 0;
    }
    struct stat status {};
    if (errno == EEXIST && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return 0;
    return errno == EEXIST ? ENOTDIR : errno;
  }
  void Keep() { kept_ = true; }

 private:
  fs::path path_;
  bool made_ = false;
  bool kept_ = false;
};

QueueResult Fail(QueueResult::Status status, std::string fault) {
  QueueResult result;
  result.status = status;
  result.fault = std::move(fault);
  return result;
}

bool IsDirectory(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

OutboundPaths OutboundFor(const fs::path& outbound, const FtnAddress& from, const FtnAddress& to) {
  OutboundPaths paths;
  paths.outbound = outbound;
  fs::path base = outbound.lexically_normal();
  if (base.has_filename() == false) base = base.parent_path();
  paths.folder = to.zone == from.zone ? base : fs::path(base.string() + "." + Hex(to.zone, 3));
  const std::string node = Hex(to.net, 4) + Hex(to.node, 4);
  paths.packet = paths.folder / (node + ".out");
  paths.flag = paths.folder / (node + ".bsy");
  return paths;
}

QueueResult QueueNetmail(const OutboundPaths& paths, Netmail mail, const QueueSettings& settings) {
  using Status = QueueResult::Status;
  if (!IsDirectory(paths.outbound)) {
    return Fail(Status::kFailed, "the outbound " + paths.outbound.string() + " is not a directory");
  }
  ZoneFolder zone_folder;
  NodeFlag flag(paths.flag);
  if (!settings.dry_run) {
    if (const int error = zone_folder.Make(paths.folder); error != 0) {
      return Fail(Status::kFailed, "cannot make " + paths.folder.string() + ": " + Why(error));
    }
    if (const int error = flag.Take(settings.busy_wait); error != 0) {
      if (error == EEXIST) {
        return Fail(Status::kBusy, paths.flag.string() + " is still held by another program");
      }
      return Fail(Status::kFailed, "cannot create " + paths.flag.string() + ": " + Why(error));
    }
  }

  std::string packet;
  QueueResult result;
  FileBytes queued = ReadFileBytes(paths.packet, kLargestPacket);
  if (queued.error == 0) {
    ReadPacket read = SplitPacket(queued.bytes);
    if (!read.fault.empty()) {
      return Fail(Status::kFailed,
                  paths.packet.string() + " is queued but " + read.fault + "; it is left as it is");
    }
    for (const std::string& message : read.messages) {
      const std::optional<PackedFields> fields = ReadPackedMessage(message);
      const std::optional<std::uint32_t> serial =
          fields ? MsgidSerial(fields->text, mail.from) : std::nullopt;
      if (serial && *serial >= mail.serial) mail.serial = *serial + 1;
    }
    packet = queued.bytes.substr(0, queued.bytes.size() - 2) + PackedMessage(mail);
    packet.append(2, '\0');
    result.appended = true;
  } else if (queued.error == ENOENT) {
    packet = NewPacket(PacketHeader(mail.from, mail.to, mail.time), PackedMessage(mail));
  } else {
    return Fail(Status::kFailed, "cannot read " + paths.packet.string() + ": " + Why(queued.error));
  }

  if (!settings.dry_run) {
    if (const int error = ReplaceFile(paths.packet, packet, 0644); error != 0) {
      return Fail(Status::kFailed, "cannot write " + paths.packet.string() + ": " + Why(error));
    }
    zone_folder.Keep();
  }
  result.status = Status::kQueued;
  result.serial = mail.serial;
  result.packet = std::move(packet);
  return result;
}

}  // namespace send
