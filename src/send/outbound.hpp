#pragma once
// The mailer's outbound, as binkd scans it: packets for the outbound's own
// zone in OUT/, for any other zone in OUT.zzz/ beside it (the zone in three
// lowercase hex digits), each node's packet named by net and node in hex
// (00010000.out for 1/0), and NNNNnnnn.bsy held by whoever works on that
// node's mail.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "send/ftn_address.hpp"
#include "send/packet.hpp"

namespace send {

struct OutboundPaths {
  std::filesystem::path outbound;  // as given
  std::filesystem::path folder;    // where the node's files are
  std::filesystem::path packet;    // NNNNnnnn.out
  std::filesystem::path flag;      // NNNNnnnn.bsy
};

// The outbound's own zone is the zone of the board that sends.
OutboundPaths OutboundFor(const std::filesystem::path& outbound, const FtnAddress& from,
                          const FtnAddress& to);

struct QueueResult {
  enum class Status { kQueued, kBusy, kFailed };
  Status status = Status::kFailed;
  std::string fault;         // one line, when not queued
  bool appended = false;     // added to a packet already queued for the node
  std::uint32_t serial = 0;  // the MSGID serial the message was given
  std::string packet;        // the packet's bytes as written (or as they would be)
};

struct QueueSettings {
  std::chrono::milliseconds busy_wait{5000};  // how long a held flag is waited for
  bool dry_run = false;                       // work everything out, create and change nothing
};

// Adds `mail` to the node's packet (a new packet if none is queued) while
// holding the node's flag. The serial is raised past every MSGID of the
// board already in the packet. On any failure nothing is left created or
// changed.
QueueResult QueueNetmail(const OutboundPaths& paths, Netmail mail, const QueueSettings& settings);

}  // namespace send
