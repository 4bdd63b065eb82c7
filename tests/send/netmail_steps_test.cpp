// The netmail send's own records as pure functions: what a busy flag says
// about its holder, the MSGID serial's order round the circle, the flow
// file's lines and the intent kept while a send is under way.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "send/outbound/flow_file.hpp"
#include "send/outbound/msgid_serial.hpp"
#include "send/outbound/netmail_intent.hpp"
#include "send/outbound/node_flag.hpp"
#include "support/case_table.hpp"

namespace send {
namespace {

using std::chrono::seconds;
using test_support::ForEachRow;
using test_support::Rows;

constexpr pid_t kAlivePid = 4242;

bool OnlyOneAlive(pid_t pid) {
  return pid == kAlivePid;
}

TEST(NodeFlagJudged, LeftBehindWhenItsProgramIsGoneOrItIsOld) {
  // The flag's text, its age; the PID read, whether it was left behind.
  ForEachRow(
      Rows<std::string, seconds, std::optional<pid_t>, bool>{
          {"4242\n", seconds(5), 4242, false},          // binkd's, still at work
          {" 4242\n", seconds(5), 4242, false},         // blanks around it
          {"4243\n", seconds(5), 4243, true},           // gone
          {"4243", seconds(0), 4243, true},             // gone, no line end
          {"", seconds(5), std::nullopt, false},        // another mailer's, no PID: held
          {"busy\n", seconds(5), std::nullopt, false},  // no PID
          {"0\n", seconds(5), std::nullopt, false},     // no process is 0
          {"42x\n", seconds(5), std::nullopt, false},   // not a PID
          {"4242\n", kStaleFlagAge, 4242, true},        // old: binkd's kill-old-bsy rule
          {"", kStaleFlagAge - seconds(1), std::nullopt, false},
          {"", kStaleFlagAge, std::nullopt, true},
          {"12345678901\n", seconds(5), std::nullopt, false},  // too long for a PID
      },
      [](const std::string& content, seconds age, std::optional<pid_t> pid, bool left_behind) {
        EXPECT_EQ(FlagPid(content), pid);
        EXPECT_EQ(FlagLeftBehind(content, age, OnlyOneAlive), left_behind);
      });
}

TEST(MsgidSerial, AfterTheLastAndNeverBeforeTheTickRoundTheCircle) {
  // The last serial given, the present tick; the next serial.
  ForEachRow(
      Rows<std::optional<std::uint32_t>, std::uint32_t, std::uint32_t>{
          {std::nullopt, 0x1000, 0x1000},        // no book: the tick
          {0x0fff, 0x1000, 0x1000},              // the tick has moved on
          {0x1000, 0x1000, 0x1001},              // two in one tick
          {0x1040, 0x1000, 0x1041},              // ahead of the clock after a burst
          {0xffffffff, 0xfffffff0, 0x00000000},  // round the circle
          {0xfffffff0, 0x00000010, 0x00000010},  // the tick came round
          {0x00000005, 0xfffffff0, 0x00000006},  // the clock set back a little
      },
      [](std::optional<std::uint32_t> last, std::uint32_t tick, std::uint32_t next) {
        EXPECT_EQ(NextSerial(last, tick), next);
      });
  EXPECT_TRUE(SerialAfter(1, 0xffffffff));
  EXPECT_FALSE(SerialAfter(0xffffffff, 1));
  EXPECT_FALSE(SerialAfter(7, 7));
}

TEST(MsgidSerial, TheBookIsEightHexDigitsOrNothing) {
  EXPECT_EQ(ReadSerialBook("0a1b2c3d\n"), 0x0a1b2c3du);
  for (const char* garbled :
       {"", "0a1b2c3d", "0a1b2c3\n", "0a1b2c3d\n\n", "0a1b2c3g\n", "+a1b2c3d\n"}) {
    EXPECT_EQ(ReadSerialBook(garbled), std::nullopt) << garbled;
  }
}

TEST(FlowFile, NamesEachFileOnceAndReadsBinkdsMarks) {
  const std::string path = "/srv/ftn/out.04d/.00010000.mlkapp-send/0a1b2c3d.pkt";
  EXPECT_EQ(FlowLine(path), "^" + path + "\n");
  EXPECT_EQ(WithFlowLine("", path), "^" + path + "\n");
  // Another program's lines are kept as they are; one without a line end gets it.
  EXPECT_EQ(WithFlowLine("#/srv/ftn/out/mail.zip", path),
            "#/srv/ftn/out/mail.zip\n^" + path + "\n");
  EXPECT_EQ(WithFlowLine("/x\r\n", path), "/x\r\n^" + path + "\n");
  // The text, whether it names the path, the entries (path and whether sent).
  ForEachRow(
      Rows<std::string, bool, std::vector<FlowEntry>>{
          {"", false, {}},
          {"^" + path + "\n", true, {{path, false}}},
          {"~" + path + "\r\n", true, {{path, true}}},  // sent by binkd, CR LF lines
          {"/a\n\n#/b", false, {{"/a", false}, {"/b", false}}},
          {"^" + path + ".old\n", false, {{path + ".old", false}}},
      },
      [&path](const std::string& flow, bool names, const std::vector<FlowEntry>& entries) {
        EXPECT_EQ(FlowNames(flow, path), names);
        std::vector<std::string> got;
        std::vector<std::string> wanted;
        for (const FlowEntry& entry : FlowEntries(flow))
          got.push_back(entry.path + (entry.sent ? " sent" : ""));
        for (const FlowEntry& entry : entries)
          wanted.push_back(entry.path + (entry.sent ? " sent" : ""));
        EXPECT_EQ(got, wanted);
      });
  EXPECT_TRUE(FlowCanName(path));
  for (const char* refused : {"", "relative/0a1b2c3d.pkt", "/a\nb.pkt", "/a\rb.pkt", "/a\tb"}) {
    EXPECT_FALSE(FlowCanName(refused)) << refused;
  }
}

TEST(NetmailIntent, ReadsWhatItWritesAndNothingElse) {
  for (const NetmailIntent intent : {NetmailIntent{0x0a1b2c3d, false}, NetmailIntent{0, true},
                                     NetmailIntent{0xffffffff, true}}) {
    EXPECT_EQ(ReadIntent(IntentText(intent)), intent) << IntentText(intent);
  }
  EXPECT_EQ(IntentText({0x0a1b2c3d, true}), "0a1b2c3d packed\n");
  EXPECT_EQ(PacketName(0x0a1b2c3d), "0a1b2c3d.pkt");
  for (const char* garbled :
       {"", "0a1b2c3d", "0a1b2c3d packed", "0a1b2c3d sent\n", "0a1b2c3 packed\n",
        "0a1b2c3dd packed\n", "0a1b2c3d packed\nmore\n"}) {
    EXPECT_EQ(ReadIntent(garbled), std::nullopt) << garbled;
  }
}

}  // namespace
}  // namespace send
