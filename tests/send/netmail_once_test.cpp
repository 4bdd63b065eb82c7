// Netmail queued exactly once, whatever befalls the send: a flag left by a
// program that is gone, a queued packet that does not validate, many runs
// at once and packets taken away meanwhile, two packets polled in one
// second, and mlkapp-send killed at each step of its send. The oracle is
// what the board's outbound holds for binkd, and what the coordinator's
// binkd received and crashmail tossed: one message for each application.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "application_fixture.hpp"
#include "child_process.hpp"
#include "netmail_network.hpp"
#include "send/hand_off/hand_off.hpp"
#include "send/packet/packet.hpp"
#include "send_program.hpp"
#include "support/case_table.hpp"
#include "support/scratch_directory.hpp"

namespace send_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ReadBytes;
using test_support::WriteBytes;

const send::FtnAddress kBoard{2, 5020, 123};
// LeakSanitizer cannot work under ptrace: a sanitized build runs under strace without it.
const std::string kNoLeakCheck = "ASAN_OPTIONS=detect_leaks=0";

std::string WithAlias(const std::string& alias) {
  Answers answers;
  answers.alias = alias;
  return ApplicationBytes(answers);
}

// How many queued messages come from each alias.
std::map<std::string, int> QueuedPerAlias(const fs::path& outbound) {
  std::map<std::string, int> count;
  for (const std::string& message : QueuedMessages(outbound)) {
    const std::optional<send::PackedFields> fields = send::ReadPackedMessage(message);
    ++count[fields ? fields->from_name : "(unreadable)"];
  }
  return count;
}

// How many tossed messages come from each alias.
std::map<std::string, int> TossedPerAlias(const Network& network) {
  std::map<std::string, int> count;
  for (const StoredMessage& message : network.Netmail())
    ++count[message.from];
  return count;
}

// The hidden files of the node in the zone folder, and of its work folder:
// what a run cut short could leave.
std::vector<std::string> Leftovers(const fs::path& zone) {
  std::vector<std::string> left;
  for (const fs::path& folder : {zone, zone / ".00010000.mlkapp-send"}) {
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".") && name != ".00010000.mlkapp-send") left.push_back(name);
    }
  }
  return left;
}

// The intents of sends under way in the node's work folder.
int Intents(const fs::path& zone) {
  int intents = 0;
  std::error_code error;
  for (fs::directory_iterator entry(zone / ".00010000.mlkapp-send", error), end;
       !error && entry != end; entry.increment(error)) {
    if (entry->path().extension() == ".intent") ++intents;
  }
  return intents;
}

pid_t GonePid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// Two applications of one length, each queued and polled at once, within
// a second: the coordinator's binkd takes both, since each travels under a
// name of its own, and crashmail tosses both.
TEST(SendNetmailOnce, TwoPacketsOfOneLengthPolledInOneSecondBothArrive) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-one-second");
  Network network(scratch.Path());
  WriteBytes(scratch.Path() / "R-mlk!.app", WithAlias("Rust Pixel"));
  WriteBytes(scratch.Path() / "D-mlk!.app", WithAlias("Dust Pixel"));
  ASSERT_EQ(ReadBytes(scratch.Path() / "R-mlk!.app").size(),
            ReadBytes(scratch.Path() / "D-mlk!.app").size());
  const std::string outbound = network.BoardOutbound().string();
  network.Serving([&] {
    for (const char* file : {"R-mlk!.app", "D-mlk!.app"}) {
      const Finished sent = Send(NetmailTo(outbound, file), scratch.Path());
      ASSERT_EQ(sent.status, 0) << sent.err;
      network.Poll();
    }
  });
  network.Toss();
  EXPECT_EQ(TossedPerAlias(network),
            (std::map<std::string, int>{{"Dust Pixel", 1}, {"Rust Pixel", 1}}))
      << "bad: " << network.BadFolder().size();
  EXPECT_EQ(QueuedMessages(network.BoardOutbound()).size(), 0u);  // binkd sent and deleted them
}

// The packet a tosser refuses (a subject field of 100 bytes) that another
// program queued: left as it is, and the application goes in a packet of
// its own, so crashmail tosses it though it sets the other aside.
TEST(SendNetmailOnce, APacketThatDoesNotValidateIsLeftAndTheApplicationGoesAlone) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-bad-packet");
  Network network(scratch.Path());
  send::Netmail other;
  other.from = kBoard;
  other.to = {77, 1, 0};
  other.from_name = "Other Program";
  other.to_name = "Tarnhelm";
  other.subject = "S";
  other.lines = {"hello"};
  std::string message = send::PackedMessage(other);
  const std::size_t subject = 14 + 20 + other.to_name.size() + 1 + other.from_name.size() + 1;
  ASSERT_EQ(message.substr(subject, 2), std::string("S\0", 2));
  message.replace(subject, 1, std::string(100, 'S'));
  const std::string bad =
      send::NewPacket(send::PacketHeader(other.from, other.to, other.time), message);
  ASSERT_EQ(send::ReadPackedMessage(send::SplitPacket(bad).messages.at(0)), std::nullopt);
  const fs::path queued = network.BoardOutbound().string() + ".04d/00010000.out";
  fs::create_directories(queued.parent_path());
  WriteBytes(queued, bad);

  WriteBytes(scratch.Path() / "A-mlk!.app", ApplicationBytes({}));
  const Finished sent =
      Send(NetmailTo(network.BoardOutbound().string(), "A-mlk!.app"), scratch.Path());
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.err, "");
  EXPECT_EQ(ReadBytes(queued), bad);
  network.PollAndToss();
  EXPECT_EQ(TossedPerAlias(network), (std::map<std::string, int>{{"Rust Pixel", 1}}));
}

// A flag whose program is gone, or that nobody touched for 12 hours, is
// taken over and what the run cut short left aside is swept; a fresh flag
// without a PID (another mailer's) is waited for.
TEST(SendNetmailOnce, AFlagLeftBehindIsTakenOverAndTheLeftoversSwept) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-stale-flag");
  const std::string gone = std::to_string(GonePid());
  // The case, the flag's text, its age; the status.
  test_support::ForEachRow(
      test_support::Rows<std::string, std::string, std::chrono::hours, int>{
          {"a PID that is gone", gone + "\n", 0h, 0},
          {"a live PID, 13 hours old", std::to_string(::getpid()) + "\n", 13h, 0},
          {"no PID, 13 hours old", "", 13h, 0},
          {"no PID, fresh", "", 0h, 75},
      },
      [&](const std::string& name, const std::string& flag_text, std::chrono::hours age,
          int status) {
        const fs::path at =
            scratch.Path() / ("case-" + std::to_string(std::hash<std::string>{}(name)));
        const fs::path zone = at / "out.04d";
        fs::create_directories(at / "out");
        fs::create_directories(zone / ".00010000.mlkapp-send");
        WriteBytes(at / "A-mlk!.app", ApplicationBytes({}));
        const fs::path flag = zone / "00010000.bsy";
        WriteBytes(flag, flag_text);
        fs::last_write_time(flag, fs::file_time_type::clock::now() - age);
        const std::vector<std::string> aside = {".00010000.out.Qx81Zp", ".00010000.flo.a1B2c3",
                                                ".00010000.flo.abcdefghij23.tmp",
                                                ".00010000.bsy." + gone + ".new"};
        for (const std::string& left : aside)
          WriteBytes(zone / left, "cut short");
        WriteBytes(zone / ".00010000.mlkapp-send/.0a1b2c3d.pkt.Zz09Yy", "cut short");
        WriteBytes(zone / ".another-program", "kept");
        std::vector<std::string> command = NetmailTo("out", "A-mlk!.app");
        command.insert(command.begin(), {"--busy-wait", "0"});
        const Finished sent = Send(command, at);
        EXPECT_EQ(sent.status, status) << sent.err;
        if (status != 0) {
          EXPECT_EQ(ReadBytes(flag), flag_text);  // another's, untouched
          return;
        }
        EXPECT_FALSE(fs::exists(flag));
        EXPECT_EQ(Leftovers(zone), std::vector<std::string>{".another-program"});
        EXPECT_EQ(QueuedPerAlias(at / "out"), (std::map<std::string, int>{{"Rust Pixel", 1}}));
      });
}

// The MSGID serial of every message queued in `outbound`.
std::vector<std::uint32_t> QueuedSerials(const fs::path& outbound) {
  std::vector<std::uint32_t> serials;
  for (const std::string& message : QueuedMessages(outbound)) {
    const std::optional<send::PackedFields> fields = send::ReadPackedMessage(message);
    const std::optional<std::uint32_t> serial =
        fields ? send::MsgidSerial(fields->text, kBoard) : std::nullopt;
    EXPECT_TRUE(serial);
    serials.push_back(serial.value_or(0));
  }
  return serials;
}

// Thirty runs at once, the packets taken away as binkd takes them, one run
// more: no serial twice, so a tosser that drops duplicate MSGIDs drops none.
TEST(SendNetmailOnce, MsgidSerialsStayUniqueAcrossRunsOnceThePacketsHaveGone) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-msgids");
  fs::create_directory(scratch.Path() / "out");
  constexpr int kAtOnce = 30;
  // Appended: g++ 12 at -O3 takes "A" + string for an overlap.
  const auto applicant_file = [](int i) {
    std::string name = "A";
    name += std::to_string(i);
    name += "-mlk!.app";
    return name;
  };
  for (int i = 0; i <= kAtOnce; ++i)
    WriteBytes(scratch.Path() / applicant_file(i), WithAlias("Applicant " + std::to_string(i)));
  const auto command = [&](int i) {
    std::vector<std::string> arguments = NetmailTo("out", applicant_file(i));
    arguments.insert(arguments.begin(), {"--busy-wait", "60"});
    return arguments;
  };
  std::vector<std::thread> runs;
  std::vector<int> statuses(kAtOnce, -2);
  for (int i = 0; i < kAtOnce; ++i)
    runs.emplace_back([&, i] { statuses[i] = Send(command(i), scratch.Path()).status; });
  for (std::thread& run : runs)
    run.join();
  EXPECT_EQ(statuses, std::vector<int>(kAtOnce, 0));
  std::vector<std::uint32_t> serials = QueuedSerials(scratch.Path() / "out");
  EXPECT_EQ(serials.size(), static_cast<std::size_t>(kAtOnce));
  // binkd sends them: each packet and the flow file go.
  const send::OutboundPaths paths = send::OutboundFor(scratch.Path() / "out", kBoard, {77, 1, 0});
  for (const fs::path& packet : send::QueuedPackets(paths))
    fs::remove(packet);
  fs::remove(paths.flow);
  ASSERT_EQ(Send(command(kAtOnce), scratch.Path()).status, 0);
  const std::vector<std::uint32_t> last = QueuedSerials(scratch.Path() / "out");
  serials.insert(serials.end(), last.begin(), last.end());
  EXPECT_EQ(std::set<std::uint32_t>(serials.begin(), serials.end()).size(), serials.size())
      << ::testing::PrintToString(serials);
}

// How often mlkapp-send makes each system call in a whole send, by strace -c.
std::map<std::string, int> SystemCalls(const fs::path& directory,
                                       const std::vector<std::string>& arguments) {
  const fs::path counts = directory / "calls.txt";
  Launch launch;
  launch.argv = {"strace", "-f", "-c", "-o", counts.string(), "--", MLKAPP_SEND_PATH};
  launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
  launch.directory = directory;
  launch.extra_environment = {kNoLeakCheck};
  const Finished traced = RunBounded(launch, kProgramBound);
  EXPECT_EQ(traced.status, 0) << traced.err;
  std::map<std::string, int> calls;
  std::istringstream table(ReadBytes(counts));
  for (std::string line; std::getline(table, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;)
      fields.push_back(word);
    // "% time  seconds  usecs/call  calls  [errors]  syscall"
    if (fields.size() < 5 || fields[0].find_first_not_of("0123456789.") != std::string::npos) {
      continue;
    }
    calls[fields.back()] = std::stoi(fields[3]);
  }
  return calls;
}

// The system calls of a send that read or change a file: the steps a kill
// is tried at.
const std::set<std::string> kFileSteps = {
    "openat", "read",       "pread64",    "write",     "pwrite64", "close",   "fsync",
    "rename", "link",       "unlink",     "mkdir",     "rmdir",    "flock",   "ftruncate",
    "fchmod", "getdents64", "newfstatat", "lstat",     "fstat",    "stat",    "umask",
    "access", "kill",       "renameat",   "renameat2", "linkat",   "unlinkat"};

// mlkapp-send under strace, killed (SIGKILL) as it makes `call` the nth time;
// its arguments follow.
std::vector<std::string> KilledAt(const std::string& call, int nth) {
  return {"strace", "-f",
          "-o",     "/dev/null",
          "-e",     "inject=" + call + ":signal=KILL:when=" + std::to_string(nth),
          "--",     MLKAPP_SEND_PATH};
}

// Of those, the steps that change a file or a lock: a kill at a read is
// the kill at the change after it.
const std::set<std::string> kChangingSteps = {"openat",    "write",  "pwrite64", "close", "fsync",
                                              "rename",    "link",   "unlink",   "mkdir", "rmdir",
                                              "ftruncate", "fchmod", "flock"};

// Runs `kill` for each step a kill is tried at: each call of `steps` in
// `calls`, as often as it is made there.
void ForEachKill(const std::map<std::string, int>& calls, const std::set<std::string>& steps,
                 const std::function<void(const std::string& call, int nth)>& kill) {
  for (const auto& [call, count] : calls) {
    if (!steps.contains(call)) continue;
    for (int nth = 1; nth <= count; ++nth) {
      SCOPED_TRACE(call + " #" + std::to_string(nth));
      kill(call, nth);
    }
  }
}

// mlkapp-send killed (SIGKILL, so nothing of its own runs) as it makes each
// system call of a netmail send that reads or changes a file, the next run
// started, and the outbound read: exactly one copy of the application is
// queued, the node's flag is free and nothing is left aside.
TEST(SendNetmailOnce, KilledAtEveryStepTheNextRunQueuesItOnce) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-killed");
  const std::vector<std::string> command = NetmailTo("out", "A-mlk!.app");
  const auto fresh = [&scratch](const std::string& name) {
    const fs::path at = scratch.Path() / name;
    fs::create_directories(at / "out");
    WriteBytes(at / "A-mlk!.app", ApplicationBytes({}));
    return at;
  };
  const std::map<std::string, int> calls = SystemCalls(fresh("counted"), command);
  int killed = 0;
  ForEachKill(calls, kFileSteps, [&](const std::string& call, int nth) {
    const fs::path at = fresh(call + "-" + std::to_string(nth));
    Launch launch;
    launch.argv = KilledAt(call, nth);
    launch.argv.insert(launch.argv.end(), command.begin(), command.end());
    launch.directory = at;
    launch.extra_environment = {kNoLeakCheck};
    if (RunBounded(launch, kProgramBound).status == -1) ++killed;
    const Finished again = Send(command, at);
    EXPECT_TRUE(again.status == 0 || again.status == 3) << again.status << again.err;
    EXPECT_EQ(QueuedPerAlias(at / "out"), (std::map<std::string, int>{{"Rust Pixel", 1}}));
    EXPECT_FALSE(fs::exists(at / "out.04d/00010000.bsy"));
    EXPECT_EQ(Leftovers(at / "out.04d"), std::vector<std::string>{});
    EXPECT_EQ(Intents(at / "out.04d"), 0);  // the record holds the send
    fs::remove_all(at);
  });
  EXPECT_GT(killed, 30);  // the kills reached the steps of the send
}

// The applications waiting in a pending folder for a --pending run (beside
// them their records, and hidden files being written aside).
std::vector<std::string> Waiting(const fs::path& folder) {
  std::vector<std::string> waiting = test_support::Entries(folder);
  std::erase_if(waiting, [](const std::string& name) {
    return name.starts_with(".") || !name.ends_with("-mlk!.app");
  });
  return waiting;
}

// The same kills, at each step that changes something, while the door
// hands the application on: mlkapp's hand-off runs mlkapp-send on the copy
// it keeps in the pending folder. The door's line is true (queued only when
// it went, else the copy kept), and the cron line's --pending run after it
// leaves exactly one copy queued and the pending folder empty.
TEST(SendNetmailOnce, KilledAtEveryStepOfTheDoorsSendThePendingRunQueuesItOnce) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "door-send-killed");
  const auto fresh = [&scratch](const std::string& name) {
    const fs::path at = scratch.Path() / name;
    for (const char* folder : {"out", "pending", "node"})
      fs::create_directories(at / folder);
    WriteBytes(at / "node/A-mlk!.app", ApplicationBytes({}));
    return at;
  };
  const std::map<std::string, int> calls =
      SystemCalls(fresh("counted"), NetmailTo("out", "node/A-mlk!.app"));
  const std::vector<std::string> cron = {"--netmail", "--from",    "2:5020/123", "--outbound",
                                         "out",       "--pending", "pending"};
  int killed = 0;
  ForEachKill(calls, kChangingSteps, [&](const std::string& call, int nth) {
    const fs::path at = fresh(call + "-" + std::to_string(nth));
    std::string killing = "#!/bin/sh\n" + kNoLeakCheck + " exec";
    for (const std::string& word : KilledAt(call, nth))
      killing += " '" + word + "'";
    WriteBytes(at / "mlkapp-send", killing + " \"$@\"\n");
    fs::permissions(at / "mlkapp-send", fs::perms::owner_all);
    send::HandOffPlan plan;
    plan.program = (at / "mlkapp-send").string();
    plan.arguments = {"--netmail", "--from", "2:5020/123", "--outbound", (at / "out").string()};
    plan.output_dir = (at / "node").string();
    plan.pending_dir = (at / "pending").string();
    const std::string said = send::HandOff(plan, "A-mlk!.app");
    const bool went = said == "mlkapp: application A-mlk!.app queued for the network";
    if (!went) {
      ++killed;
      EXPECT_NE(said.find(" may not have been sent (mlkapp-send was ended by SIGKILL); kept "
                          "for sending as "),
                std::string::npos)
          << said;
    }
    EXPECT_EQ(Waiting(at / "pending").size(), went ? 0u : 1u) << said;
    const Finished again = Send(cron, at);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(QueuedPerAlias(at / "out"), (std::map<std::string, int>{{"Rust Pixel", 1}}));
    EXPECT_EQ(Waiting(at / "pending"), std::vector<std::string>{});
    fs::remove_all(at);
  });
  EXPECT_GT(killed, 30);  // the kills reached the steps of the send
}

}  // namespace
}  // namespace send_test
