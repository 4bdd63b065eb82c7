// The real mlkapp-send's runs: what it refuses to take for an application,
// the pending folder's names, the record read as addresses, the origin line.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "application_fixture.hpp"
#include "process_watch.hpp"
#include "send_program.hpp"
#include "support/case_table.hpp"
#include "support/scratch_directory.hpp"

namespace send_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ReadBytes;
using test_support::WriteBytes;

// The origin line of a message's text.
std::string OriginLine(const std::string& text) {
  const std::size_t start = text.rfind("\r * Origin: ");
  if (start == std::string::npos) return {};
  return text.substr(start + 1, text.find('\r', start + 1) - start - 1);
}

TEST(SendRefusals, WhatIsNoApplicationToSendSaysOneLineAndChangesNothing) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-not-application");
  const std::string good = ApplicationBytes({});
  using Setup = RefusalSetup;
  // The case, how its folder is set up, the arguments, the status, the line on stderr.
  test_support::ForEachRow(
      test_support::Rows<std::string, Setup, std::vector<std::string>, int, std::string>{
          {"a FIFO for the file",
           [](const fs::path& at) { ASSERT_EQ(::mkfifo((at / "F-mlk!.app").c_str(), 0644), 0); },
           NetmailTo("out", "F-mlk!.app"), 1,
           "mlkapp-send: cannot read F-mlk!.app: not a regular file"},
          {"a folder for the file",
           [](const fs::path& at) { fs::create_directory(at / "D-mlk!.app"); },
           NetmailTo("out", "D-mlk!.app"), 1,
           "mlkapp-send: cannot read D-mlk!.app: not a regular file"},
          {"a dead letter", [&good](const fs::path& at) { WriteBytes(at / "dead-mlk!.app", good); },
           NetmailTo("out", "dead-mlk!.app"), 1,
           "mlkapp-send: dead-mlk!.app is a dead letter (a form broken off), not an application; "
           "it is not sent"},
          {"a second dead letter, kept pending",
           [&good](const fs::path& at) {
             WriteBytes(at / "20270104120000-7.dead-2-mlk!.app", good);
           },
           {"--email", "--from", "sysop@example.net", "20270104120000-7.dead-2-mlk!.app"},
           1,
           "mlkapp-send: 20270104120000-7.dead-2-mlk!.app is a dead letter (a form broken off), "
           "not an application; it is not sent"},
          {"a record that is a folder",
           [](const fs::path& at) { fs::create_directory(at / "A-mlk!.app.sent"); },
           NetmailTo("out", "A-mlk!.app"), 1,
           "mlkapp-send: cannot read the record A-mlk!.app.sent (not a regular file), so whether "
           "it went is unknown; nothing was sent"},
          {"a record with a line that is none",
           [](const fs::path& at) { WriteBytes(at / "A-mlk!.app.sent", "half a li"); },
           NetmailTo("out", "A-mlk!.app"), 1,
           "mlkapp-send: A-mlk!.app.sent line 1 is no record of a send, so whether it went is "
           "unknown; nothing was sent"},
          {"sent before to the same node written otherwise",
           [](const fs::path& at) {
             ASSERT_EQ(Send(NetmailTo("out", "A-mlk!.app"), at).status, 0);
           },
           {"--netmail", "--from", "2:5020/123", "--outbound", "out", "--to", "77:001/000",
            "A-mlk!.app"},
           3,
           "mlkapp-send: A-mlk!.app went by netmail 77:1/0 before (A-mlk!.app.sent); give --again "
           "to send it again"},
      },
      [&](const std::string& name, const Setup& setup, const std::vector<std::string>& arguments,
          int status, const std::string& line) {
        ExpectRefusal(scratch.Path(), name, good, setup, arguments, status, line);
      });
}

// A FIFO where the node's packet is queued is never waited on: the run ends,
// and the FIFO stays as it was.
TEST(SendRefusals, AFifoInTheOutboundIsNeverWaitedOn) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-fifo-out");
  fs::create_directories(scratch.Path() / "out");
  fs::create_directories(scratch.Path() / "out.04d");
  ASSERT_EQ(::mkfifo((scratch.Path() / "out.04d/00010000.out").c_str(), 0644), 0);
  WriteBytes(scratch.Path() / "A-mlk!.app", ApplicationBytes({}));
  const Finished sent = Send(NetmailTo("out", "A-mlk!.app"), scratch.Path());
  EXPECT_NE(sent.status, -1) << "stopped at the bound";
  EXPECT_TRUE(fs::is_fifo(scratch.Path() / "out.04d/00010000.out"));
}

// The node's flag held by the mailer (this process, alive) for `held`, so
// that runs started meanwhile overlap for that long.
class MailerHoldsTheNode {
 public:
  MailerHoldsTheNode(const fs::path& outbound_zone, std::chrono::milliseconds held)
      : flag_(outbound_zone / "00010000.bsy") {
    fs::create_directories(outbound_zone);
    WriteBytes(flag_, std::to_string(::getpid()) + "\n");
    letting_go_ = std::thread([this, held] {
      std::this_thread::sleep_for(held);
      fs::remove(flag_);
    });
  }
  ~MailerHoldsTheNode() { letting_go_.join(); }

 private:
  fs::path flag_;
  std::thread letting_go_;
};

// Runs of mlkapp-send started together, each to its end.
std::vector<Finished> SendTogether(const std::vector<std::vector<std::string>>& runs,
                                   const fs::path& directory) {
  std::vector<Finished> finished(runs.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < runs.size(); ++i)
    threads.emplace_back([&, i] { finished[i] = Send(runs[i], directory); });
  for (std::thread& thread : threads)
    thread.join();
  return finished;
}

// How many of the queued messages carry each alias.
std::map<std::string, int> QueuedPerAlias(const fs::path& folder, int applications) {
  std::map<std::string, int> count;
  for (const std::string& text : QueuedTexts(folder)) {
    for (int i = 0; i < applications; ++i) {
      const std::string alias = "Applicant " + std::to_string(i);
      if (text.find("Alias              : " + alias + "\r") != std::string::npos) ++count[alias];
    }
  }
  return count;
}

// Runs that overlap send each application once: the one that holds it sends
// it; a run given the same FILE waits for that one and finds it went, a
// --pending run passes over what another holds or has moved away.
TEST(SendOverlapping, EachApplicationIsQueuedOnce) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-overlapping");
  fs::create_directory(scratch.Path() / "out");
  Answers one;
  one.alias = "Applicant 0";
  WriteBytes(scratch.Path() / "A-mlk!.app", ApplicationBytes(one));
  std::vector<std::string> named = NetmailTo("out", "A-mlk!.app");
  named.insert(named.begin(), {"--busy-wait", "10"});
  {
    const MailerHoldsTheNode mailer(scratch.Path() / "out.04d", 1s);
    const std::vector<Finished> runs = SendTogether({named, named, named}, scratch.Path());
    std::vector<int> statuses;
    for (const Finished& run : runs)
      statuses.push_back(run.status);
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{0, 3, 3}));
  }
  EXPECT_EQ(QueuedPerAlias(scratch.Path() / "out.04d", 1),
            (std::map<std::string, int>{{"Applicant 0", 1}}));

  fs::remove_all(scratch.Path() / "out.04d");
  fs::create_directory(scratch.Path() / "pending");
  constexpr int kPending = 10;
  std::map<std::string, int> once;
  for (int i = 0; i < kPending; ++i) {
    Answers answers;
    answers.alias = "Applicant " + std::to_string(i);
    once[answers.alias] = 1;
    WriteBytes(
        scratch.Path() / "pending" /
            ("2027010412000" + std::to_string(i) + "-4" + std::to_string(i) + ".AB-mlk!.app"),
        ApplicationBytes(answers));
  }
  const std::vector<std::string> pending = {"--netmail",  "--from",    "2:5020/123",
                                            "--outbound", "out",       "--busy-wait",
                                            "10",         "--pending", "pending"};
  {
    const MailerHoldsTheNode mailer(scratch.Path() / "out.04d", 1s);
    for (const Finished& run : SendTogether({pending, pending}, scratch.Path())) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
    }
  }
  EXPECT_EQ(QueuedPerAlias(scratch.Path() / "out.04d", kPending), once);
  EXPECT_EQ(test_support::Entries(scratch.Path() / "pending"), std::vector<std::string>{});
}

TEST(SendPending, TakesEveryNameTheSendersGiveAndLeavesDeadLettersAndOtherFiles) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-pending-names");
  fs::create_directory(scratch.Path() / "out");
  fs::create_directory(scratch.Path() / "pending");
  Answers hidden;
  hidden.alias = "Dot Prefix";
  const std::vector<std::string> taken = {
      ".ab-mlk!.app",                    // mlkapp-web's copy of a hidden-prefix application
      "AB-2-mlk!.app",                   // mlkapp-web's numbered name
      "20270104120000-41..ab-mlk!.app",  // mlkapp's copy of a hidden-prefix application
  };
  for (const std::string& name : taken)
    WriteBytes(scratch.Path() / "pending" / name, ApplicationBytes(hidden));
  const std::vector<std::string> left = {
      ".ab-mlk!.app.Qx81Zp",              // a copy being written aside
      ".mlkapp-web-0a1b2c3d4e5f.part",    // mlkapp-web's copy being written
      "20270104120000-42.dead-mlk!.app",  // a dead letter, kept pending
      "dead-2-mlk!.app",                  // a dead letter
      "notes.txt",
  };
  for (const std::string& name : left)
    WriteBytes(scratch.Path() / "pending" / name, ApplicationBytes({}));
  const Finished sent =
      Send({"--netmail", "--from", "2:5020/123", "--outbound", "out", "--pending", "pending"},
           scratch.Path());
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.err, "");
  std::vector<std::string> sorted_left = left;
  std::sort(sorted_left.begin(), sorted_left.end());
  EXPECT_EQ(test_support::Entries(scratch.Path() / "pending"), sorted_left);
  const std::vector<std::string> queued = QueuedTexts(scratch.Path() / "out.04d");
  ASSERT_EQ(queued.size(), taken.size());
  for (const std::string& text : queued)
    EXPECT_NE(text.find("Dot Prefix"), std::string::npos);
}

// A copy that went and was recorded, but whose run was killed before it
// removed the copy: the next --pending run says it went, and that it leaves
// the folder (which it does; a dry run's would), never to give --again,
// which could not find it.
TEST(SendPending, ACopyThatWentBeforeIsSaidToLeaveTheFolder) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-pending-went");
  fs::create_directory(scratch.Path() / "out");
  fs::create_directory(scratch.Path() / "pending");
  const std::string copy = "pending/20270104120000-7.AB-mlk!.app";
  WriteBytes(scratch.Path() / copy, ApplicationBytes({}));
  ASSERT_EQ(Send(NetmailTo("out", copy), scratch.Path()).status, 0);
  const auto before = Tree(scratch.Path());
  const Finished dry_run = Send({"--dry-run", "--netmail", "--from", "2:5020/123", "--outbound",
                                 "out", "--pending", "pending"},
                                scratch.Path());
  EXPECT_EQ(dry_run.status, 0);
  EXPECT_EQ(dry_run.err, "mlkapp-send: " + copy + " went by netmail 77:1/0 before (" + copy +
                             ".sent); it would leave the pending folder\n");
  EXPECT_EQ(Tree(scratch.Path()), before);
  const Finished pending =
      Send({"--netmail", "--from", "2:5020/123", "--outbound", "out", "--pending", "pending"},
           scratch.Path());
  EXPECT_EQ(pending.status, 0);
  EXPECT_EQ(pending.err, "mlkapp-send: " + copy + " went by netmail 77:1/0 before (" + copy +
                             ".sent); it leaves the pending folder\n");
  EXPECT_EQ(test_support::Entries(scratch.Path() / "pending"), std::vector<std::string>{});
  EXPECT_EQ(QueuedTexts(scratch.Path() / "out.04d").size(), 1u);
}

// A run killed between removing a sent file and its record, or while it had
// a file aside, leaves them; the next run clears what is surely left over.
TEST(SendPending, SweepsWhatKilledRunsLeftAndKeepsWhatARunBesideItIsWriting) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-pending-sweep");
  fs::create_directory(scratch.Path() / "out");
  const fs::path pending = scratch.Path() / "pending";
  fs::create_directory(pending);
  const auto two_hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
  const std::vector<std::string> swept = {
      "20270104120000-7.A-mlk!.app.sent",   // its file went
      ".mlkapp-send.Ab12Cd",                // the record's probe
      ".B-mlk!.app.sent.Zz99Yy",            // a record being written
      ".C-mlk!.app.Qx81Zp",                 // a copy being written
      ".F-mlk!.app.abcdefghij23.tmp",       // ReplaceFile's hidden name for a copy
      ".G-mlk!.app.sent.abcdefghij23.tmp",  // and for a record
  };
  for (const std::string& name : swept) {
    WriteBytes(pending / name, "x");
    if (name.starts_with('.')) fs::last_write_time(pending / name, two_hours_ago);
  }
  const std::vector<std::string> kept = {
      ".mlkapp-send.Fr35hh",           // a run beside this one is at work
      ".D-mlk!.app.Nw12Ab",            // likewise
      ".H-mlk!.app.abcdefghij45.tmp",  // likewise
      ".notes.txt.abcdefghij23.tmp",   // not ours
      ".notes.txt.Ab12Cd",             // not ours
      "E-mlk!.app.sent.orig",          // not a record
  };
  for (const std::string& name : kept) {
    WriteBytes(pending / name, "x");
    if (name.ends_with(".orig") || name.starts_with(".notes")) {  // old, but kept
      fs::last_write_time(pending / name, two_hours_ago);
    }
  }
  const Finished sent =
      Send({"--netmail", "--from", "2:5020/123", "--outbound", "out", "--pending", "pending"},
           scratch.Path());
  EXPECT_EQ(sent.status, 0) << sent.err;
  std::vector<std::string> sorted_kept = kept;
  std::sort(sorted_kept.begin(), sorted_kept.end());
  EXPECT_EQ(test_support::Entries(pending), sorted_kept);
}

// The line that says where an application went names its file as a fault's
// line does: a name from outside cannot drive the terminal of whoever reads
// it (a sysop's --pending run, a cron job's mail).
TEST(SendReports, ANameHoldingAControlSequenceIsShownAsEveryMessageShowsIt) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-report-name");
  const std::string file = "\x1b[2J-mlk!.app";
  const std::string shown = "\\x1b[2J-mlk!.app";
  // The case, the arguments, how standard output begins (its first line is the report).
  test_support::ForEachRow(
      test_support::Rows<std::string, std::vector<std::string>, std::string>{
          {"queued", NetmailTo("out", file),
           shown + " queued for 77:1/0 in out.04d/.00010000.mlkapp-send/"},
          {"would be queued",
           {"--dry-run", "--netmail", "--from", "2:5020/123", "--outbound", "out", file},
           shown + " would be queued for 77:1/0 in out.04d/.00010000.mlkapp-send/"},
          {"handed to the MTA",
           {"--email", "--from", "sysop@example.net", "--sendmail", "/bin/true", file},
           shown + " handed to /bin/true for tarnhelm@example.com, Message-ID <mlkapp-send."},
          {"would be handed to the MTA",
           {"--dry-run", "--email", "--from", "sysop@example.net", "--sendmail", "/bin/true", file},
           shown + " would be handed over as: /bin/true -i -f sysop@example.net -- "
                   "tarnhelm@example.com\n\nFrom: "},
      },
      [&](const std::string& name, const std::vector<std::string>& arguments,
          const std::string& begins) {
        const fs::path at =
            scratch.Path() / ("case-" + std::to_string(std::hash<std::string>{}(name)));
        fs::create_directories(at / "out");
        WriteBytes(at / file, ApplicationBytes({}));
        const Finished sent = Send(arguments, at);
        EXPECT_EQ(sent.status, 0) << sent.err;
        EXPECT_TRUE(sent.out.starts_with(begins)) << sent.out;
        const std::string first_line = sent.out.substr(0, sent.out.find('\n'));
        EXPECT_EQ(first_line.find('\x1b'), std::string::npos) << first_line;
      });
}

// --check answers the way the options send, as the record names it, so a
// caller (the web server) can say "queued" for netmail and "sent" for e-mail.
TEST(SendCheck, SaysTheWayTheOptionsSendOrTheFault) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-check");
  fs::create_directory(scratch.Path() / "out");
  // The command line, the status, standard output.
  test_support::ForEachRow(
      test_support::Rows<std::vector<std::string>, int, std::string>{
          {{"--netmail", "--from", "2:5020/123", "--outbound", "out", "--to", "77:01/000",
            "--check"},
           0,
           "netmail 77:1/0\n"},
          {{"--email", "--from", "sysop@example.net", "--to", "Tarnhelm@Example.COM", "--sendmail",
            "/bin/cat", "--check"},
           0,
           "email Tarnhelm@example.com\n"},
          {{"--netmail", "--from", "2:5020/123", "--outbound", "missing", "--check"}, 2, ""},
      },
      [&](const std::vector<std::string>& arguments, int status, const std::string& out) {
        const Finished checked = Send(arguments, scratch.Path());
        EXPECT_EQ(checked.status, status) << checked.err;
        EXPECT_EQ(checked.out, out);
      });
}

TEST(SendNetmail, TheOriginLineNamesTheSendingBoardWithin79Characters) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-origin");
  fs::create_directory(scratch.Path() / "out");
  Answers long_name;
  long_name.board_name = std::string(60, 'L') + " Caller's Board";
  WriteBytes(scratch.Path() / "A-mlk!.app", ApplicationBytes(long_name));
  WriteBytes(
      scratch.Path() / "send.conf",
      "--netmail\n--from 2:5020/123\n--outbound out\n--origin \u2591 The Sysop's Own Board\n");
  // The board's own name, as the configuration gives it, in code page 437.
  const Finished own = Send({"--config", "send.conf", "A-mlk!.app"}, scratch.Path());
  ASSERT_EQ(own.status, 0) << own.err;
  // Without it, the application's BBS name, cut to the line.
  const Finished cut = Send({"--again", "--netmail", "--from", "2:5020/123", "--to", "77:1/1",
                             "--outbound", "out", "A-mlk!.app"},
                            scratch.Path());
  ASSERT_EQ(cut.status, 0) << cut.err;
  const std::vector<std::string> queued = QueuedTexts(scratch.Path() / "out.04d");
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(OriginLine(queued[0]), " * Origin: \xB0 The Sysop's Own Board (2:5020/123)");
  const std::string cut_line = OriginLine(queued[1]);
  EXPECT_EQ(cut_line, " * Origin: " + std::string(55, 'L') + " (2:5020/123)");
  EXPECT_EQ(cut_line.size(), 79u);
}

// mlkapp-send ended by SIGTERM (the web server's bound, a sysop's kill) while
// its MTA hangs ends the MTA and what that started too, even where they
// ignore SIGTERM: nothing is left running on, orphaned.
TEST(SendEmail, ASigtermToMlkappSendEndsTheMtaItStarted) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-sigterm-mta");
  WriteBytes(scratch.Path() / "A-mlk!.app", ApplicationBytes({}));
  // The MTA's script, up to where it hangs; each process writes its PID to "pids".
  test_support::ForEachRow(
      test_support::Rows<std::string>{
          {"echo $$ >>pids\nsleep 300 & echo $! >>pids\n"},
          {"trap '' TERM\necho $$ >>pids\n"
           "sh -c 'trap \"\" TERM; echo $$ >>pids; while :; do sleep 1; done' &\n"},
      },
      [&scratch](const std::string& start) {
        fs::remove(scratch.Path() / "pids");
        fs::remove(scratch.Path() / "sender");
        WriteBytes(scratch.Path() / "mta", "#!/bin/sh\n" + start +
                                               "until [ $(wc -l <pids) -eq 2 ]; do :; done\n"
                                               "echo $PPID >sender\nwhile :; do sleep 1; done\n");
        fs::permissions(scratch.Path() / "mta", fs::perms(0755));
        Launch launch;
        launch.argv = {MLKAPP_SEND_PATH, "--email", "--from",    "sysop@example.net",
                       "--sendmail",     "./mta",   "A-mlk!.app"};
        launch.directory = scratch.Path();
        Server sender(launch, scratch.Path() / "sender.log");
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (Pids((scratch.Path() / "sender").string()).empty() &&
               std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(20ms);
        }
        const std::vector<pid_t> sender_pid = Pids((scratch.Path() / "sender").string());
        const std::vector<pid_t> mta = Pids((scratch.Path() / "pids").string());
        ASSERT_EQ(sender_pid.size(), 1u) << ReadBytes(scratch.Path() / "sender.log");
        ASSERT_EQ(mta.size(), 2u);
        ASSERT_EQ(::kill(sender_pid[0], SIGTERM), 0);
        EXPECT_TRUE(AllGone(sender_pid, 5s)) << "mlkapp-send ends";
        EXPECT_TRUE(AllGone(mta, 5s)) << "the MTA and its child end with it";
        KillLeft(mta);
        EXPECT_FALSE(fs::exists(scratch.Path() / "A-mlk!.app.sent"));
      });
}

}  // namespace
}  // namespace send_test
