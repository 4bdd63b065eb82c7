#pragma once
// mlkapp-send's netmail tests on loopback: two binkd nodes, the board
// 2:5020/123 whose outbound mlkapp-send writes and the coordinator 77:1/0,
// which serves and tosses what arrives with crashmail into a netmail folder;
// and what the board's outbound holds queued, read as binkd would send it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "application_fixture.hpp"
#include "child_process.hpp"
#include "send/outbound/outbound.hpp"
#include "send/packet/packet.hpp"
#include "send_program.hpp"
#include "support/scratch_directory.hpp"

namespace send_test {

// Every packed message queued in `outbound` for the coordinator, in the
// packets binkd would send it.
inline std::vector<std::string> QueuedMessages(const std::filesystem::path& outbound) {
  std::vector<std::string> messages;
  const send::OutboundPaths paths =
      send::OutboundFor(outbound, {2, 5020, 123}, send::FtnAddress{77, 1, 0});
  for (const std::filesystem::path& packet : send::QueuedPackets(paths)) {
    const send::ReadPacket read = send::SplitPacket(test_support::ReadBytes(packet));
    EXPECT_EQ(read.fault, "") << packet;
    messages.insert(messages.end(), read.messages.begin(), read.messages.end());
  }
  return messages;
}

// A stored message (*.MSG) as a tosser writes it: a 190-byte header, then the text.
struct StoredMessage {
  std::string from, to, subject, date;
  std::uint16_t dest_node = 0, orig_node = 0, orig_net = 0, dest_net = 0, dest_zone = 0,
                orig_zone = 0, attribute = 0;
  std::string text;
};

inline std::string FieldAt(const std::string& bytes, std::size_t at, std::size_t size) {
  const std::string field = bytes.substr(at, size);
  return field.substr(0, field.find('\0'));  // tossers leave bytes after the NUL
}

inline StoredMessage ReadStoredMessage(const std::string& bytes) {
  StoredMessage message;
  if (bytes.size() < 190) return message;
  message.from = FieldAt(bytes, 0, 36);
  message.to = FieldAt(bytes, 36, 36);
  message.subject = FieldAt(bytes, 72, 72);
  message.date = FieldAt(bytes, 144, 20);
  message.dest_node = WordAt(bytes, 166);
  message.orig_node = WordAt(bytes, 168);
  message.orig_net = WordAt(bytes, 172);
  message.dest_net = WordAt(bytes, 174);
  message.dest_zone = WordAt(bytes, 176);
  message.orig_zone = WordAt(bytes, 178);
  message.attribute = WordAt(bytes, 186);
  message.text = bytes.substr(190);
  message.text = message.text.substr(0, message.text.find('\0'));
  return message;
}

inline std::vector<std::string> CrLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\r', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Two nodes: the board 2:5020/123, whose outbound mlkapp-send writes, and
// the coordinator 77:1/0, which serves and tosses what arrives.
class Network {
 public:
  explicit Network(const std::filesystem::path& root) : root_(root), port_(FreeLoopbackPort()) {
    for (const char* folder : {"board/out", "board/in", "coordinator/out", "coordinator/in",
                               "coordinator/netmail", "coordinator/bad", "coordinator/tmp"}) {
      std::filesystem::create_directories(root_ / folder);
    }
    const std::string board = (root_ / "board").string();
    const std::string coordinator = (root_ / "coordinator").string();
    const std::string common =
        "sysname \"Test Node\"\nsysop \"Test Sysop\"\nlocation \"Loopback\"\n"
        "nodeinfo 115200,TCP,BINKP\nloglevel 4\n";
    test_support::WriteBytes(
        root_ / "board/binkd.cfg",
        "domain fidonet " + board + "/out 2\naddress 2:5020/123@fidonet\n" + common + "inbound " +
            board + "/in\ninbound-nonsecure " + board + "/in\nlog " + board +
            "/binkd.log\nnode 77:1/0@fidonet 127.0.0.1:" + std::to_string(port_) + " -\n");
    test_support::WriteBytes(root_ / "coordinator/binkd.cfg",
                             "domain fidonet " + coordinator + "/out 77\naddress 77:1/0@fidonet\n" +
                                 common + "iport " + std::to_string(port_) + "\ninbound " +
                                 coordinator + "/in\ninbound-nonsecure " + coordinator +
                                 "/in\nlog " + coordinator + "/binkd.log\n");
    test_support::WriteBytes(
        root_ / "coordinator/crashmail.prefs",
        "SYSOP \"Tarnhelm\"\nLOGFILE \"" + coordinator + "/crashmail.log\"\nLOGLEVEL 5\n" +
            "DUPEFILE \"" + coordinator + "/dupes\" 200\nDUPEMODE BAD\n" + "INBOUND \"" +
            coordinator + "/in\"\nOUTBOUND \"" + coordinator + "/out\"\nTEMPDIR \"" + coordinator +
            "/tmp\"\nCREATEPKTDIR \"" + coordinator + "/tmp\"\nPACKETDIR \"" + coordinator +
            "/out\"\nSTATSFILE \"" + coordinator + "/stats\"\n" +
            "DEFAULTZONE 77\nAKA 77:1/0.0\nDOMAIN \"fidonet\"\n" +
            "NETMAIL \"NETMAIL\" 77:1/0.0 MSG \"" + coordinator + "/netmail\"\n" +
            "AREA \"BAD\" 77:1/0.0 MSG \"" + coordinator + "/bad\"\n");
  }

  std::filesystem::path BoardOutbound() const { return root_ / "board/out"; }

  // The coordinator's binkd serves while `work` runs (which polls it, as
  // often as it likes), and is stopped whatever fails.
  void Serving(const std::function<void()>& work) {
    Launch serve;
    serve.argv = {"binkd", "-s", (root_ / "coordinator/binkd.cfg").string()};
    Server coordinator(serve, root_ / "coordinator/binkd.out");
    ASSERT_TRUE(WaitForListener(port_, std::chrono::seconds(10)))
        << test_support::ReadBytes(root_ / "coordinator/binkd.out");
    work();
  }

  // The board polls the coordinator once.
  void Poll() {
    Launch poll;
    poll.argv = {"binkd", "-p", "-P", "77:1/0@fidonet", (root_ / "board/binkd.cfg").string()};
    const Finished polled = RunBounded(poll, kProgramBound);
    ASSERT_EQ(polled.status, 0) << polled.err << test_support::ReadBytes(root_ / "board/binkd.log");
  }

  // The coordinator tosses its inbound.
  void Toss() {
    Launch toss;
    toss.argv = {"crashmail", "SETTINGS", (root_ / "coordinator/crashmail.prefs").string(), "TOSS"};
    const Finished tossed = RunBounded(toss, kProgramBound);
    ASSERT_EQ(tossed.status, 0) << tossed.out << tossed.err;
  }

  void PollAndToss() {
    Serving([this] { Poll(); });
    Toss();
  }

  // The netmail folder's messages, in the order they were written.
  std::vector<StoredMessage> Netmail() const {
    std::vector<std::pair<int, std::filesystem::path>> files;
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "coordinator/netmail")) {
      files.emplace_back(std::stoi(entry.path().stem().string()), entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<StoredMessage> messages;
    for (const auto& [number, path] : files)
      messages.push_back(ReadStoredMessage(test_support::ReadBytes(path)));
    return messages;
  }

  std::vector<std::string> BadFolder() const {
    return test_support::Entries(root_ / "coordinator/bad");
  }

 private:
  std::filesystem::path root_;
  int port_;
};

}  // namespace send_test
