#include "send/outbound/outbound.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "send/files/file_bytes.hpp"
#include "send/outbound/flow_file.hpp"
#include "send/outbound/msgid_serial.hpp"
#include "send/outbound/netmail_intent.hpp"
#include "send/outbound/node_flag.hpp"

namespace send {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargestFlow = 1u << 20;
constexpr std::size_t kLargestIntent = 64;

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

std::string Why(int error) {
  return std::strerror(error);
}

// A folder made for this message and removed again if it failed (if empty).
class MadeFolder {
 public:
  ~MadeFolder() {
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

bool Exists(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// What runs cut short left while they held the node's flag, which is now
// this program's: nobody else writes these files meanwhile.
void SweepLeftovers(const OutboundPaths& paths) {
  const std::string node = paths.flag.stem().string();
  std::error_code error;
  for (fs::directory_iterator entry(paths.folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    const std::optional<std::string> replaced = NameWrittenAsideFor(name);
    if (replaced == node + ".out" || replaced == node + ".flo") {
      ::unlink(entry->path().c_str());
    } else if (name.starts_with("." + node + ".bsy.") &&
               (name.ends_with(".new") || name.ends_with(".old"))) {
      const std::string pid = name.substr(node.size() + 6, name.size() - node.size() - 10);
      const std::optional<pid_t> owner = FlagPid(pid);
      if (owner && !OtherProcessAlive(*owner)) ::unlink(entry->path().c_str());
    }
  }
  for (fs::directory_iterator entry(paths.work, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().starts_with(".")) ::unlink(entry->path().c_str());
  }
}

// The serials of the board in a queued NNNNnnnn.out that reads as a packet.
std::uint32_t FloorPast(const fs::path& packet, const FtnAddress& from, std::uint32_t floor) {
  const FileBytes queued = ReadFileBytes(packet, kLargestPacket);
  if (queued.error != 0) return floor;
  const ReadPacket read = SplitPacket(queued.bytes);
  if (!read.fault.empty()) return floor;
  for (const std::string& message : read.messages) {
    const std::optional<PackedFields> fields = ReadPackedMessage(message);
    const std::optional<std::uint32_t> serial =
        fields ? MsgidSerial(fields->text, from) : std::nullopt;
    if (serial && !SerialAfter(floor, *serial)) floor = *serial + 1;
  }
  return floor;
}

// One send's steps over the node's files, the flag held.
class NetmailQueuing {
 public:
  NetmailQueuing(const OutboundPaths& paths, const std::string& fingerprint, bool dry_run)
      : paths_(paths), intent_path_(paths.work / (fingerprint + ".intent")), dry_run_(dry_run) {}

  QueueResult Queue(Netmail mail) {
    using Status = QueueResult::Status;
    QueueResult result;
    std::optional<NetmailIntent> intent;
    const FileBytes kept = ReadFileBytes(intent_path_, kLargestIntent);
    if (kept.error == 0) {
      intent = ReadIntent(kept.bytes);
      if (!intent) {
        return Fail(Status::kFailed,
                    intent_path_.string() + " is no intent of mlkapp-send's; it is left as it is");
      }
    } else if (kept.error != ENOENT) {
      return Fail(Status::kFailed, "cannot read " + intent_path_.string() + ": " + Why(kept.error));
    }
    if (intent) {
      result.resumed = true;
    } else {
      const TakenSerial taken = TakeSerial(
          paths_.base, FloorPast(paths_.packet, mail.from, mail.serial),
          [this](std::uint32_t serial) { return Exists(PacketPath(serial)); }, dry_run_);
      if (taken.error != 0) {
        return Fail(Status::kFailed, "cannot take a MSGID serial from " + paths_.base.string() +
                                         ": " + Why(taken.error));
      }
      intent = NetmailIntent{taken.serial, false};
    }
    mail.serial = intent->serial;
    result.serial = intent->serial;
    result.path = PacketPath(intent->serial);
    const std::string named = NamedPath(intent->serial);
    if (!FlowCanName(named)) {
      return Fail(Status::kFailed, "the packet's path " + named + " cannot stand in a flow file");
    }
    const FileBytes flow = ReadFileBytes(paths_.flow, kLargestFlow);
    if (flow.error != 0 && flow.error != ENOENT) {
      return Fail(Status::kFailed, "cannot read " + paths_.flow.string() + ": " + Why(flow.error));
    }
    // Named in the flow file: queued, whether binkd has sent it since or not.
    // Written whole and gone: binkd sent it, which it does only once named.
    if (result.resumed &&
        (FlowNames(flow.bytes, named) || (intent->packed && !Exists(result.path)))) {
      result.status = Status::kQueued;
      return result;
    }
    result.packet = NewPacket(PacketHeader(mail.from, mail.to, mail.time), PackedMessage(mail));
    if (dry_run_) {
      result.status = Status::kQueued;
      return result;
    }
    const std::string fault = Write(*intent, result, flow.bytes, named);
    if (!fault.empty()) return Fail(Status::kFailed, fault);
    result.status = Status::kQueued;
    return result;
  }

 private:
  fs::path PacketPath(std::uint32_t serial) const { return paths_.work / PacketName(serial); }

  // The packet's path as binkd reads it in the flow file: the same whatever
  // folder a run starts in.
  std::string NamedPath(std::uint32_t serial) const {
    std::error_code error;
    const fs::path work =
        dry_run_ ? fs::absolute(paths_.work, error) : fs::canonical(paths_.work, error);
    return (work / PacketName(serial)).lexically_normal().string();
  }

  // Steps 1 to 3; on a failure the intent and the packet are taken back.
  std::string Write(NetmailIntent intent, const QueueResult& result, const std::string& flow,
                    const std::string& named) {
    std::string fault;
    if (const int error = ReplaceFile(intent_path_, IntentText(intent), 0644); error != 0) {
      return "cannot write " + intent_path_.string() + ": " + Why(error);
    }
    intent.packed = true;
    if (const int error = ReplaceFile(result.path, result.packet, 0644); error != 0) {
      fault = "cannot write " + result.path.string() + ": " + Why(error);
    } else if (const int marked = ReplaceFile(intent_path_, IntentText(intent), 0644);
               marked != 0) {
      fault = "cannot write " + intent_path_.string() + ": " + Why(marked);
    } else if (const int named_error = ReplaceFile(paths_.flow, WithFlowLine(flow, named), 0644);
               named_error != 0) {
      fault = "cannot write " + paths_.flow.string() + ": " + Why(named_error);
    }
    if (!fault.empty()) {
      ::unlink(result.path.c_str());
      ::unlink(intent_path_.c_str());
    }
    return fault;
  }

  const OutboundPaths& paths_;
  fs::path intent_path_;
  bool dry_run_;
};

}  // namespace

OutboundPaths OutboundFor(const fs::path& outbound, const FtnAddress& from, const FtnAddress& to) {
  OutboundPaths paths;
  paths.outbound = outbound;
  fs::path base = outbound.lexically_normal();
  if (base.has_filename() == false) base = base.parent_path();
  paths.base = base;
  paths.folder = to.zone == from.zone ? base : fs::path(base.string() + "." + Hex(to.zone, 3));
  const std::string node = Hex(to.net, 4) + Hex(to.node, 4);
  paths.packet = paths.folder / (node + ".out");
  paths.flag = paths.folder / (node + ".bsy");
  paths.flow = paths.folder / (node + ".flo");
  paths.work = paths.folder / ("." + node + ".mlkapp-send");
  return paths;
}

QueueResult QueueNetmail(const OutboundPaths& paths, Netmail mail, const std::string& fingerprint,
                         const QueueSettings& settings) {
  using Status = QueueResult::Status;
  if (!IsDirectory(paths.outbound)) {
    return Fail(Status::kFailed, "the outbound " + paths.outbound.string() + " is not a directory");
  }
  MadeFolder zone_folder;
  MadeFolder work_folder;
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
    if (const int error = work_folder.Make(paths.work); error != 0) {
      return Fail(Status::kFailed, "cannot make " + paths.work.string() + ": " + Why(error));
    }
    SweepLeftovers(paths);
  }
  QueueResult result = NetmailQueuing(paths, fingerprint, settings.dry_run).Queue(std::move(mail));
  if (result.status == Status::kQueued) {
    zone_folder.Keep();
    work_folder.Keep();
  }
  return result;
}

int ForgetNetmailIntent(const OutboundPaths& paths, const std::string& fingerprint) {
  const fs::path intent = paths.work / (fingerprint + ".intent");
  return ::unlink(intent.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

std::vector<fs::path> QueuedPackets(const OutboundPaths& paths) {
  std::vector<fs::path> packets;
  if (Exists(paths.packet)) packets.push_back(paths.packet);
  const FileBytes flow = ReadFileBytes(paths.flow, kLargestFlow);
  for (const FlowEntry& entry : FlowEntries(flow.bytes)) {
    if (!entry.sent && entry.path.ends_with(".pkt") && Exists(entry.path)) {
      packets.push_back(entry.path);
    }
  }
  return packets;
}

}  // namespace send
