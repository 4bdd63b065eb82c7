// The MTA as mlkapp-send runs it, stood in for by small scripts that behave
// as a slow, hung, chatty or missing MTA does: the bound ends all it
// started, its output is read as it comes, and a failure names its reason.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "process_watch.hpp"
#include "send/child/child_wait.hpp"
#include "send/mail/sendmail.hpp"
#include "support/case_table.hpp"
#include "support/scratch_directory.hpp"

namespace send {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using send_test::AllGone;
using send_test::Pids;
using test_support::ReadBytes;
using test_support::WriteBytes;

const std::string kMessage = "Subject: x\n\n" + std::string(200000, 'm') + "\n";

std::string Script(const std::string& name, const std::string& body) {
  WriteBytes(name, "#!/bin/sh\n" + body);
  ::chmod(name.c_str(), 0755);
  return (fs::current_path() / name).string();
}

TEST(Sendmail, AtTheBoundTheMtaAndAllItStartedAreEnded) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "sendmail-hung");
  // The MTA's script: each process it starts writes its PID to "pids".
  test_support::ForEachRow(
      test_support::Rows<std::string, std::string>{
          {"hung, with a child", "echo $$ >>pids\nsleep 300 & echo $! >>pids\nwait\n"},
          {"deaf to SIGTERM, its child too",
           "trap '' TERM\necho $$ >>pids\nsh -c 'trap \"\" TERM; echo $$ >>pids; "
           "while :; do sleep 1; done' &\nwhile :; do sleep 1; done\n"},
          {"reading nothing", "echo $$ >>pids\nexec sleep 300\n"},
      },
      [](const std::string&, const std::string& body) {
        fs::remove("pids");
        const std::string mta = Script("mta", body);
        const auto started = std::chrono::steady_clock::now();
        const SendmailResult result =
            RunSendmail(mta, "sysop@example.net", "tarnhelm@example.com", kMessage, 1s);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(result.status, SendmailResult::Status::kTryAgain);
        EXPECT_EQ(result.fault, mta + " did not finish within 1 s and was stopped");
        EXPECT_LT(took, 1s + kEndGrace + 1s);
        const std::vector<pid_t> pids = Pids("pids");
        EXPECT_FALSE(pids.empty());
        EXPECT_TRUE(AllGone(pids, 2s)) << "left running";
        send_test::KillLeft(pids);
      });
}

// The output pipe is read while the message is written: an MTA that says
// much before it reads is never waited on for ever, and only its start is kept.
TEST(Sendmail, AnMtaThatSaysMuchBeforeReadingIsJudgedByItsFirstLine) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "sendmail-chatty");
  const std::string mta = Script(
      "mta", "echo 'mta: recipient refused'\nhead -c 33554432 /dev/zero\ncat >got\nexit 65\n");
  const SendmailResult result =
      RunSendmail(mta, "sysop@example.net", "tarnhelm@example.com", kMessage, 20s);
  EXPECT_EQ(result.status, SendmailResult::Status::kFailed);
  EXPECT_EQ(result.fault, mta + " exited with status 65 (mta: recipient refused)");
  EXPECT_EQ(ReadBytes("got"), kMessage);
}

TEST(Sendmail, AnMtaThatCannotBeRunIsNamedWithTheReason) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "sendmail-missing");
  WriteBytes("not-executable", "#!/bin/sh\nexit 0\n");
  ::chmod("not-executable", 0644);
  Script("bad-interpreter", "exit 0\n");
  WriteBytes("bad-interpreter", "#!/nonexistent/sh\nexit 0\n");
  const std::string here = fs::current_path().string();
  // The MTA's path, the reason given.
  test_support::ForEachRow(
      test_support::Rows<std::string, std::string>{
          {"/nonexistent/sendmail", "No such file or directory"},
          {here + "/not-executable", "Permission denied"},
          {here + "/bad-interpreter", "No such file or directory"},  // its interpreter missing
      },
      [](const std::string& path, const std::string& reason) {
        const SendmailResult result =
            RunSendmail(path, "sysop@example.net", "tarnhelm@example.com", kMessage, 5s);
        EXPECT_EQ(result.status, SendmailResult::Status::kFailed);
        EXPECT_EQ(result.fault, "could not run " + path + ": " + reason);
      });
}

}  // namespace
}  // namespace send
