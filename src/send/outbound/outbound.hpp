#pragma once
// The mailer's outbound, as binkd scans it (FTS-5005's BinkleyTerm Style): a
// node's files for the outbound's own zone in OUT/, for any other zone in
// OUT.zzz/ beside it (the zone in three lowercase hex digits), each named by
// the node's net and node in hex (00010000 for 1/0): NNNNnnnn.bsy held by
// whoever works on the node's mail, NNNNnnnn.flo naming the files to send,
// NNNNnnnn.out a packet to send (an older mlkapp-send added to it).
//
// A netmail message goes in a packet of its own, SSSSSSSS.pkt after its
// MSGID serial (unique for the board), in the node's work folder
// .NNNNnnnn.mlkapp-send/, named in the flow file to be deleted once sent:
// binkd sends it under that name, so no two packets of the board meet at
// the coordinator under one name. The steps, each under the node's flag,
// each safe to be cut short at (a run after finishes it, never twice):
//   1. the serial is taken from the outbound's book, and the intent
//      (FINGERPRINT.intent: the serial, "decided") written;
//   2. the packet is written aside and renamed into place, the intent
//      marked "packed";
//   3. the packet is named in the flow file: queued;
//   4. (after the application's record is written) the intent goes.
// A run that finds an intent for its application carries on from it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "send/packet/ftn_address.hpp"
#include "send/packet/packet.hpp"

namespace send {

struct OutboundPaths {
  std::filesystem::path outbound;  // as given
  std::filesystem::path base;      // the outbound's own folder, which keeps the MSGID book
  std::filesystem::path folder;    // where the node's files are
  std::filesystem::path packet;    // NNNNnnnn.out
  std::filesystem::path flag;      // NNNNnnnn.bsy
  std::filesystem::path flow;      // NNNNnnnn.flo
  std::filesystem::path work;      // .NNNNnnnn.mlkapp-send
};

// The outbound's own zone is the zone of the board that sends.
OutboundPaths OutboundFor(const std::filesystem::path& outbound, const FtnAddress& from,
                          const FtnAddress& to);

struct QueueResult {
  enum class Status { kQueued, kBusy, kFailed };
  Status status = Status::kFailed;
  std::string fault;           // one line, when not queued
  bool resumed = false;        // an earlier run of the application, cut short, had begun it
  std::uint32_t serial = 0;    // the MSGID serial the message was given
  std::filesystem::path path;  // the packet that carries it
  std::string packet;          // the packet's bytes as written (or as they would be)
};

struct QueueSettings {
  std::chrono::milliseconds busy_wait{5000};  // how long a held flag is waited for
  bool dry_run = false;                       // work everything out, create and change nothing
};

// Queues `mail` for the node in a packet of its own, holding the node's flag,
// and keeps the intent for the application `fingerprint` until
// ForgetNetmailIntent. The serial is the first of the outbound's book after
// `mail.serial` (the present tick) and every serial of the board in a
// queued NNNNnnnn.out. On a failure the queue is as it was.
QueueResult QueueNetmail(const OutboundPaths& paths, Netmail mail, const std::string& fingerprint,
                         const QueueSettings& settings);

// Once the application's record says it went: the intent goes. Answers errno.
int ForgetNetmailIntent(const OutboundPaths& paths, const std::string& fingerprint);

// Every packet queued for the node: NNNNnnnn.out, and each .pkt the flow
// file names and binkd has not sent.
std::vector<std::filesystem::path> QueuedPackets(const OutboundPaths& paths);

}  // namespace send
