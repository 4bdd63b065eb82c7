// The door sends what a caller applies: with --send CONFIG each application,
// once written, goes to mlkapp-send, and the line at the end says where it
// went; what cannot go is kept as ever and a copy left in --pending DIR,
// which mlkapp-send --pending sends later.

#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/bbs_stream_check.hpp"
#include "harness/screen_looks.hpp"
#include "harness/terminal_session.hpp"
#include "send/outbound/outbound.hpp"
#include "send/packet/packet.hpp"
#include "support/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ReadBytes;
using test_support::WriteBytes;

class DoorSendsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(node_dir_);
    fs::create_directory(doors_dir_);
    WriteBytes(node_dir_ / "DOOR32.SYS",
               "0\r\n7\r\n115200\r\nPixel Harbour BBS 1.0\r\n17\r\nJo Example\r\nzephyr\r\n20\r\n"
               "30\r\n1\r\n2\r\n");
  }

  void WriteConfig(const fs::path& outbound, int busy_wait = 1) {
    WriteBytes(config_, "# the board's netmail\n--netmail\n--from 2:5020/123\n--outbound " +
                            outbound.string() + "\n--busy-wait " + std::to_string(busy_wait) +
                            "\n");
  }

  // mlkapp-send is not on PATH: mlkapp finds it beside itself in the build
  // tree, as the README's build leaves it.
  e2e::SessionOptions DoorOptions(std::vector<std::string> more) const {
    e2e::SessionOptions options;
    options.environment = {"TERM=pc3", "TZ=UTC", "PATH=/usr/bin:/bin"};
    options.arguments = {"--door", (node_dir_ / "DOOR32.SYS").string()};
    options.arguments.insert(options.arguments.end(), more.begin(), more.end());
    options.working_directory = doors_dir_.string();
    options.error_to_pipe = true;
    options.link = e2e::ByteLink::kBbsTerminal;
    return options;
  }

  // The menu (not a form page, which is fully lit too) at its top step,
  // its frames over.
  static bool MenuAtRest(e2e::TerminalSession& session) {
    return session.WaitFor(
               [&] {
                 return session.Text(4, 1, 9) == "  Apply  " && !session.GetCursor().visible &&
                        e2e::FullyLit(session) &&
                        e2e::CheckBbsStream(session.Output()).PaletteAtRest();
               },
               15s) &&
           e2e::FramesStopped(session);
  }

  static void Answer(e2e::TerminalSession& session, std::string_view text) {
    session.Type(text);
    session.Pump(25ms);
    session.Key(VTERM_KEY_ENTER);
    session.Pump(25ms);
  }

  // Fills in the form: the alias, the BBS name and the prefix RP; every
  // other answer empty.
  static void FillInTheForm(e2e::TerminalSession& session) {
    EXPECT_TRUE(MenuAtRest(session)) << session.ScreenText();
    session.Pump(300ms);  // a key typed while the menu settles would be drained
    session.Key(VTERM_KEY_ENTER);
    EXPECT_TRUE(session.WaitFor([&] { return session.GetCursor().visible; }));
    e2e::AnswerTheForm([&](std::string_view text) { Answer(session, text); }, "RP");
  }

  // The form filled in, then Quit from the menu. Answers the exit status.
  static std::optional<e2e::ExitStatus> ApplyAndQuit(e2e::TerminalSession& session) {
    FillInTheForm(session);
    // Back at the menu once the application is written and handed on.
    EXPECT_TRUE(MenuAtRest(session)) << session.ScreenText();
    session.Pump(300ms);
    session.Key(VTERM_KEY_LEFT);  // round to Quit!, the label from column 70
    EXPECT_TRUE(e2e::WaitForItemLit(session, 70)) << session.ScreenText();
    session.Pump(300ms);
    session.Key(VTERM_KEY_ENTER);
    return session.WaitForExit(15s);
  }

  // Every message queued in `outbound` for the coordinator.
  static std::vector<send::PackedFields> Queued(const fs::path& outbound) {
    std::vector<send::PackedFields> messages;
    for (const fs::path& packet :
         send::QueuedPackets(send::OutboundFor(outbound, {2, 5020, 123}, {77, 1, 0}))) {
      const send::ReadPacket read = send::SplitPacket(ReadBytes(packet));
      EXPECT_EQ(read.fault, "");
      for (const std::string& message : read.messages) {
        messages.push_back(send::ReadPackedMessage(message).value_or(send::PackedFields{}));
      }
    }
    return messages;
  }

  test_support::ScratchDirectory scratch_{testing::TempDir(), "door-send-e2e"};
  fs::path node_dir_ = scratch_.Path() / "node2";
  fs::path doors_dir_ = scratch_.Path() / "doors";
  fs::path outbound_ = scratch_.Path() / "outbound";
  fs::path pending_ = scratch_.Path() / "pending";
  fs::path config_ = scratch_.Path() / "send.conf";
};

TEST_F(DoorSendsEndToEnd, AFormFilledInIsQueuedInTheOutboundAndTheEndSaysSo) {
  fs::create_directory(outbound_);
  WriteConfig(outbound_);
  e2e::TerminalSession session(MLKAPP_PATH, DoorOptions({"--send", config_.string()}));
  const std::optional<e2e::ExitStatus> status = ApplyAndQuit(session);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(0)) << *status;
  // Said to the board's log, and to the caller under the closing picture.
  EXPECT_NE(session.ErrorOutput().find("mlkapp: application RP-mlk!.app queued for the network\n"),
            std::string::npos)
      << session.ErrorOutput();
  EXPECT_NE(session.ScreenText().find("mlkapp: application RP-mlk!.app queued for the network"),
            std::string::npos)
      << session.ScreenText();
  const std::string application = ReadBytes(node_dir_ / "RP-mlk!.app");  // kept as ever
  const std::vector<send::PackedFields> queued = Queued(outbound_);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].from_name, "Rust Pixel");
  EXPECT_EQ(queued[0].subject, "Morlaknet! application: Pixel Loft");
  std::string lines = application;
  for (std::size_t at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at)) {
    lines.erase(at + 1, 1);
    ++at;
  }
  EXPECT_NE(queued[0].text.find("CHRS: CP437 2\r" + lines + "--- mlkapp-send"), std::string::npos)
      << queued[0].text;
}

// Here the board gives the door's standard error the caller's terminal too:
// the caller reads the line once.
TEST_F(DoorSendsEndToEnd, WhatCannotGoIsKeptPendingAndMlkappSendSendsItLater) {
  fs::create_directory(pending_);
  WriteConfig(outbound_);  // not made yet: the sysop's outbound is missing
  e2e::SessionOptions options =
      DoorOptions({"--send", config_.string(), "--pending", pending_.string()});
  options.error_to_pipe = false;
  e2e::TerminalSession session(MLKAPP_PATH, options);
  const std::optional<e2e::ExitStatus> status = ApplyAndQuit(session);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(0)) << *status;
  const std::vector<std::string> kept = test_support::Entries(pending_);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].ends_with(".RP-mlk!.app")) << kept[0];
  EXPECT_EQ(ReadBytes(pending_ / kept[0]), ReadBytes(node_dir_ / "RP-mlk!.app"));
  const std::string line = "mlkapp: application RP-mlk!.app not sent (the outbound " +
                           outbound_.string() + " is not a directory); kept as " +
                           (pending_ / kept[0]).string() + " for mlkapp-send --pending";
  std::string screen;
  for (int row = 1; row <= 25; ++row)
    screen += session.RowText(row);  // the line runs on over the rows it wraps to
  const std::size_t at = screen.find(line);
  EXPECT_NE(at, std::string::npos) << session.ScreenText();
  EXPECT_EQ(screen.find("mlkapp: application", at + 1), std::string::npos) << session.ScreenText();

  // The sysop's cron, once the outbound is there.
  fs::create_directory(outbound_);
  const pid_t child = fork();
  if (child == 0) {
    freopen("/dev/null", "w", stdout);
    execl(MLKAPP_SEND_PATH, MLKAPP_SEND_PATH, "--netmail", "--from", "2:5020/123", "--outbound",
          outbound_.c_str(), "--pending", pending_.c_str(), nullptr);
    _exit(127);
  }
  int sent = 0;
  waitpid(child, &sent, 0);
  EXPECT_TRUE(WIFEXITED(sent) && WEXITSTATUS(sent) == 0);
  EXPECT_EQ(test_support::Entries(pending_), std::vector<std::string>{});
  EXPECT_EQ(Queued(outbound_).size(), 1u);
}

// A hang-up while the application is being sent lets the send finish (here
// it waits for a flag the mailer holds, then gives up), keeps the copy, and
// then ends the door by the signal.
TEST_F(DoorSendsEndToEnd, AHangUpWhileSendingEndsOnceTheSendIsOverWithNothingLost) {
  fs::create_directory(outbound_);
  fs::create_directory(scratch_.Path() / "outbound.04d");
  const fs::path flag = scratch_.Path() / "outbound.04d/00010000.bsy";
  WriteBytes(flag, std::to_string(getpid()) + "\n");  // held by a live program
  fs::create_directory(pending_);
  WriteConfig(outbound_, 2);
  e2e::TerminalSession session(
      MLKAPP_PATH, DoorOptions({"--send", config_.string(), "--pending", pending_.string()}));
  FillInTheForm(session);
  // The file is written, and the send waits for the flag.
  ASSERT_TRUE(session.WaitFor([&] { return fs::exists(node_dir_ / "RP-mlk!.app"); }));
  session.Pump(300ms);
  const auto hung_up = std::chrono::steady_clock::now();
  session.Signal(SIGHUP);
  const std::optional<e2e::ExitStatus> status = session.WaitForExit(15s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->KilledBy(SIGHUP)) << *status;
  const auto ended_after = std::chrono::steady_clock::now() - hung_up;
  EXPECT_GT(ended_after, 1s);  // the send's 2 s wait for the flag went on
  EXPECT_LT(ended_after, 10s);
  EXPECT_NE(ReadBytes(node_dir_ / "RP-mlk!.app").find("Alias              : Rust Pixel\r\n"),
            std::string::npos);
  const std::vector<std::string> kept = test_support::Entries(pending_);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadBytes(pending_ / kept[0]), ReadBytes(node_dir_ / "RP-mlk!.app"));
  EXPECT_NE(session.ErrorOutput().find("mlkapp: application RP-mlk!.app not sent (" +
                                       flag.string() + " is still held by another program)"),
            std::string::npos)
      << session.ErrorOutput();
}

// Every signal that ends the door, sent while an application is being sent
// (to an MTA that fails after a second), waits for the send: the copy is
// kept, the line said to the board's log and to the caller, and the door
// ends by the signal, leaving no mlkapp-send behind.
class DoorSendEndings : public DoorSendsEndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(DoorSendEndings, KeepTheCopyAndSaySo) {
  const int ending = GetParam();
  fs::create_directory(pending_);
  const fs::path mta = scratch_.Path() / "mta";
  const fs::path started = scratch_.Path() / "mta-started";
  WriteBytes(mta, "#!/bin/sh\ntouch '" + started.string() +
                      "'\nsleep 1\necho 'cannot reach smtp.example.net' >&2\nexit 75\n");
  fs::permissions(mta, fs::perms::owner_all);
  WriteBytes(config_, "--email\n--from sysop@example.net\n--sendmail " + mta.string() + "\n");
  e2e::TerminalSession session(
      MLKAPP_PATH, DoorOptions({"--send", config_.string(), "--pending", pending_.string()}));
  FillInTheForm(session);
  ASSERT_TRUE(session.WaitFor([&] { return fs::exists(started); }, 15s)) << session.ScreenText();
  session.Signal(ending);
  const std::optional<e2e::ExitStatus> status = session.WaitForExit(15s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->KilledBy(ending)) << *status;
  const std::vector<std::string> kept = test_support::Entries(pending_);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadBytes(pending_ / kept[0]), ReadBytes(node_dir_ / "RP-mlk!.app"));
  const std::string line = "mlkapp: application RP-mlk!.app not sent (" + mta.string() +
                           " exited with status 75, try again later (cannot reach "
                           "smtp.example.net)); kept as " +
                           (pending_ / kept[0]).string() + " for mlkapp-send --pending";
  EXPECT_NE(session.ErrorOutput().find(line + "\n"), std::string::npos) << session.ErrorOutput();
  std::string screen;
  for (int row = 1; row <= 25; ++row)
    screen += session.RowText(row);  // the line runs on over the rows it wraps to
  EXPECT_NE(screen.find("mlkapp: application RP-mlk!.app not sent ("), std::string::npos)
      << session.ScreenText();
}

INSTANTIATE_TEST_SUITE_P(EachEnding, DoorSendEndings,
                         ::testing::Values(SIGQUIT, SIGUSR1, SIGALRM, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string("Sig") + sigabbrev_np(info.param);
                         });

TEST_F(DoorSendsEndToEnd, AWrongConfigurationIsRefusedAtStartInOneLine) {
  WriteBytes(config_, "--netmail\n--from 2:5020/123\n");
  e2e::TerminalSession session(MLKAPP_PATH, DoorOptions({"--send", config_.string()}));
  const std::optional<e2e::ExitStatus> status = session.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(2)) << *status;
  EXPECT_EQ(session.ErrorOutput(),
            "mlkapp: --send: '" + config_.string() + "': give --outbound OUT\n");
  EXPECT_EQ(test_support::Entries(node_dir_), std::vector<std::string>{"DOOR32.SYS"});
}

}  // namespace
