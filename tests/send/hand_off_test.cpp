// mlkapp's side of sending: what mlkapp-send answers becomes the line at the
// end, and what could not go is kept in the pending folder. mlkapp-send is
// stood in for by small scripts that answer as it does.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "send/files/file_bytes.hpp"
#include "send/hand_off/hand_off.hpp"
#include "send/mail/sendmail.hpp"
#include "support/case_table.hpp"
#include "support/scratch_directory.hpp"

namespace send {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ReadBytes;
using test_support::WriteBytes;

// The application is copied into the pending folder first and the copy
// sent, so it is either sent (the copy and its record removed) or pending,
// whatever the send does; a send slower than the bound is left to finish,
// never killed, and goes once.
TEST(HandOff, WhatMlkappSendAnswersIsSaidAndWhatCannotGoIsKept) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "hand-off");
  fs::create_directory("out");
  fs::create_directory("pending");
  WriteBytes("out/RP-mlk!.app", "the application\r\n");
  // The stand-in's script, the line it gives, whether the copy stays pending.
  test_support::ForEachRow(
      test_support::Rows<std::string, std::string, bool>{
          {"echo recorded > \"$3.sent\"; exit 0",
           "mlkapp: application RP-mlk!.app queued for the network", false},
          {"exit 3", "mlkapp: application RP-mlk!.app went to the network before; not sent again",
           false},
          {"echo 'mlkapp-send: out.04d/00010000.bsy is still held by another program' >&2; exit 75",
           "mlkapp: application RP-mlk!.app not sent (out.04d/00010000.bsy is still held by "
           "another program); kept as pending/",
           true},
          // A --pending run took the copy first and sent it; this one found it gone.
          {"rm \"$3\"; echo \"mlkapp-send: cannot read $3: No such file or directory\" >&2; exit 1",
           "mlkapp: application RP-mlk!.app sent by another run of mlkapp-send, which took it from "
           "the pending folder",
           false},
          // Cut short, before or after it went: --pending finds out.
          {"kill -KILL $$",
           "mlkapp: application RP-mlk!.app may not have been sent (mlkapp-send was ended by "
           "SIGKILL); kept for sending as pending/",
           true},
          // Slower than the bound: it goes on after HandOff has answered, and
          // its copy goes once it went.
          {"sleep 2; exit 0",
           "mlkapp: application RP-mlk!.app still being sent after 1 s; kept for sending as "
           "pending/",
           false},
      },
      [](const std::string& script, const std::string& line, bool kept) {
        // It is given the configuration's options, "--" and the pending copy,
        // in a session of its own.
        WriteBytes("stand-in",
                   "#!/bin/sh\n[ \"$1 $2\" = \"--netmail --\" ] || exit 9\n"
                   "case \"$3\" in pending/*-*.RP-mlk!.app) ;; *) exit 9;; esac\n"
                   "cmp -s \"$3\" out/RP-mlk!.app || exit 9\n"
                   "cut -d' ' -f6 /proc/$$/stat > session\n"
                   "ls -l /proc/$PPID/fd/ > watcher-holds\n" +
                       script + "\n");
        ::chmod("stand-in", 0755);
        HandOffPlan plan;
        plan.program = (fs::current_path() / "stand-in").string();
        plan.arguments = {"--netmail"};
        plan.output_dir = "out";
        plan.pending_dir = "pending";
        plan.bound = 1s;
        // A descriptor of the door's (the caller's line, say) the watcher must not keep.
        const int door_holds = ::open("door-holds", O_CREAT | O_WRONLY, 0600);
        const auto started = std::chrono::steady_clock::now();
        const std::string said = HandOff(plan, "RP-mlk!.app");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
        ::close(door_holds);
        EXPECT_TRUE(said.starts_with(line)) << said;
        EXPECT_NE(std::stol(ReadBytes("session")), ::getsid(0));
        EXPECT_EQ(ReadBytes("watcher-holds").find("door-holds"), std::string::npos)
            << ReadBytes("watcher-holds");
        const std::vector<std::string> at_answer = test_support::Entries("pending");
        if (line.find("kept") != std::string::npos) {
          ASSERT_EQ(at_answer.size(), 1u);
          EXPECT_EQ(NameOfPending(at_answer[0]), "RP-mlk!.app");
          EXPECT_EQ(ReadBytes("pending/" + at_answer[0]), "the application\r\n");
          EXPECT_NE(said.find("pending/" + at_answer[0]), std::string::npos) << said;
        }
        const auto give_up = std::chrono::steady_clock::now() + 5s;
        while (!kept && !test_support::Entries("pending").empty() &&
               std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(test_support::Entries("pending").size(), kept ? 1u : 0u);
        fs::remove_all("pending");
        fs::create_directory("pending");
      });
}

// Without a pending folder the application itself is sent; a pending folder
// that takes no copy is said, and the send goes on from the application.
TEST(HandOff, WithoutACopySendsTheApplicationItself) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "hand-off-no-copy");
  fs::create_directory("out");
  WriteBytes("out/RP-mlk!.app", "the application\r\n");
  const auto stand_in = [](const std::string& script) {
    WriteBytes("stand-in",
               "#!/bin/sh\n[ \"$*\" = \"-- out/RP-mlk!.app\" ] || exit 9\n" + script + "\n");
    ::chmod("stand-in", 0755);
  };
  stand_in("exit 75");
  HandOffPlan plan;
  plan.program = (fs::current_path() / "stand-in").string();
  plan.output_dir = "out";
  plan.bound = 1s;
  EXPECT_EQ(HandOff(plan, "RP-mlk!.app"),
            "mlkapp: application RP-mlk!.app not sent (mlkapp-send exited with status 75)");
  stand_in("sleep 2; touch went");
  EXPECT_EQ(HandOff(plan, "RP-mlk!.app"),
            "mlkapp: application RP-mlk!.app still being sent after 1 s (mlkapp-send goes on "
            "with it)");
  for (int wait = 0; wait < 250 && !fs::exists("went"); ++wait)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(fs::exists("went"));  // left to finish
  stand_in("exit 75");
  plan.pending_dir = "missing";
  EXPECT_EQ(HandOff(plan, "RP-mlk!.app"),
            "mlkapp: application RP-mlk!.app not sent (mlkapp-send exited with status 75); no "
            "copy could be kept in missing: No such file or directory");
}

// A board may start the door with SIGCHLD ignored, and the kernel then reaps
// children itself: their exit status must still be seen, so a failure is
// never said to have gone, nor a message that went to have failed.
TEST(ChildrenRun, AreJudgedByTheirStatusEvenWithSigchldIgnored) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "sigchld-ignored");
  fs::create_directory("out");
  fs::create_directory("pending");
  WriteBytes("out/RP-mlk!.app", "the application\r\n");
  WriteBytes("fails", "#!/bin/sh\necho 'mlkapp-send: the outbound is missing' >&2\nexit 1\n");
  WriteBytes("mta", "#!/bin/sh\ncat >/dev/null\nexit 0\n");
  ::chmod("fails", 0755);
  ::chmod("mta", 0755);
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &before), 0);

  HandOffPlan plan;
  plan.program = (fs::current_path() / "fails").string();
  plan.output_dir = "out";
  plan.pending_dir = "pending";
  plan.bound = 5s;
  const std::string said = HandOff(plan, "RP-mlk!.app");
  const SendmailResult mailed =
      RunSendmail((fs::current_path() / "mta").string(), "sysop@example.net",
                  "tarnhelm@example.com", "Subject: x\n\nx\n", 5s);
  struct sigaction after {};
  ::sigaction(SIGCHLD, &before, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN) << "the disposition found is given back";

  EXPECT_TRUE(
      said.starts_with("mlkapp: application RP-mlk!.app not sent (the outbound is "
                       "missing); kept as pending/"))
      << said;
  EXPECT_EQ(test_support::Entries("pending").size(), 1u);
  EXPECT_EQ(mailed.status, SendmailResult::Status::kSent) << mailed.fault;
}

TEST(HandOff, FoundBesideTheProgramThenOnAbsolutePathFoldersOnly) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "hand-off-find");
  for (const char* folder : {"bin", "elsewhere", "bare"})
    fs::create_directory(folder);
  for (const char* program : {"bin/mlkapp", "elsewhere/mlkapp-send", "bare/mlkapp-send"}) {
    WriteBytes(program, "#!/bin/sh\n");
    ::chmod(program, 0755);
  }
  const std::string here = fs::current_path().string();
  EXPECT_EQ(FindSendProgram("bin/mlkapp", ("/nonexistent:" + here + "/elsewhere").c_str()),
            here + "/elsewhere/mlkapp-send");
  EXPECT_EQ(FindSendProgram("bin/mlkapp", "bare:elsewhere:"), "");  // relative folders never
  EXPECT_EQ(FindSendProgram("bin/mlkapp", nullptr), "");
  WriteBytes("bin/mlkapp-send", "#!/bin/sh\n");
  ::chmod("bin/mlkapp-send", 0755);
  EXPECT_EQ(FindSendProgram("bin/mlkapp", (here + "/elsewhere").c_str()),
            here + "/bin/mlkapp-send");
}

TEST(PendingNames, KeepTheNameApartFromTheStamp) {
  test_support::ForEachRow(
      test_support::Rows<std::string, std::string>{
          {PendingName("RP-mlk!.app", 20261225130000, 42), "RP-mlk!.app"},
          {PendingName("a.b-mlk!.app", 1, 2), "a.b-mlk!.app"},
          {"RP-mlk!.app", "RP-mlk!.app"},
          {"2026-x.RP-mlk!.app", "2026-x.RP-mlk!.app"},
          {"-mlk!.app", "-mlk!.app"},
      },
      [](const std::string& pending, const std::string& name) {
        EXPECT_EQ(NameOfPending(pending), name);
      });
  EXPECT_EQ(PendingName("RP-mlk!.app", 20261225130000, 42), "20261225130000-42.RP-mlk!.app");
}

// Both forms of a name written aside give the name it was to replace; a
// name of neither form, or one whose letters aside::File never writes, none.
TEST(NamesWrittenAside, GiveTheNameTheyWereToReplace) {
  test_support::ForEachRow(
      test_support::Rows<std::string, std::optional<std::string>>{
          {".00010000.flo.abcdefgh2345.tmp", "00010000.flo"},
          {".A-mlk!.app.sent.zzzzzzzzzzzz.tmp", "A-mlk!.app.sent"},
          {".A-mlk!.app.Xy12_Z", "A-mlk!.app"},
          {".mlkapp-send.a1B2c3", "mlkapp-send"},
          {".a.bcdefg", "a"},
          {"..bcdefg", std::nullopt},
          {"A-mlk!.app.abcdef", std::nullopt},
          {".A-mlk!.app", std::nullopt},
          {".00010000.flo.ABCDEFGH2345.tmp", std::nullopt},
          {".00010000.flo-abcdefgh2345.tmp", std::nullopt},
      },
      [](const std::string& name, const std::optional<std::string>& replaced) {
        EXPECT_EQ(NameWrittenAsideFor(name), replaced);
      });
}

}  // namespace
}  // namespace send
