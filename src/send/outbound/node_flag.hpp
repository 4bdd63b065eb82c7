#pragma once
// A node's busy flag, NNNNnnnn.bsy, as binkd keeps it (FTS-5005): created
// exclusively by whoever works on the node's mail, holding that program's
// PID, removed when done. A flag whose program is gone (its PID not alive
// here), or one untouched for longer than any mailer's session (binkd's
// kill-old-bsy rule), is left behind: it is taken over, else the node would
// never be served again.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include <sys/types.h>

#include "send/signals/ending_signals.hpp"

namespace send {

// A flag older than this is stale whatever it holds (binkd's sample
// configuration: kill-old-bsy 43200).
constexpr std::chrono::seconds kStaleFlagAge{43200};

// The PID a flag holds: digits, with blanks around them; none for anything else.
std::optional<pid_t> FlagPid(std::string_view content);

// Whether a flag with `content`, last changed `age` ago, was left behind by
// a program that is gone; `alive` answers for a PID.
bool FlagLeftBehind(std::string_view content, std::chrono::seconds age, bool (*alive)(pid_t));

// Whether `pid` is a process here other than this one.
bool OtherProcessAlive(pid_t pid);

// The node's flag, held from Take to the end of its life, and removed by an
// ending signal meanwhile. It holds this program's PID from the moment it
// appears.
class NodeFlag {
 public:
  explicit NodeFlag(std::filesystem::path path) : path_(std::move(path)) {}
  ~NodeFlag();
  NodeFlag(const NodeFlag&) = delete;
  NodeFlag& operator=(const NodeFlag&) = delete;

  // 0 when taken; EEXIST when still held by another after `wait`; else errno.
  int Take(std::chrono::milliseconds wait);

  // Whether Take found a flag left behind and took it over.
  bool TookOver() const { return took_over_; }

 private:
  int TryTake();
  bool TakeOverIfLeftBehind();

  std::filesystem::path path_;
  bool held_ = false;
  bool took_over_ = false;
  ino_t inode_ = 0;
  std::optional<RemovedOnEndingSignal> removal_;
};

}  // namespace send
