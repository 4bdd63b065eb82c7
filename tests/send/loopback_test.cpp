// The real mlkapp-send with the network's real engine on loopback: the
// board's binkd polls the coordinator's binkd, crashmail tosses what came
// into a netmail folder, and the stored messages are read back; e-mail goes
// through msmtp to an SMTP server of aiosmtpd. Every server is started in a
// scratch directory on a free loopback port and stopped whatever fails.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "application_fixture.hpp"
#include "child_process.hpp"
#include "netmail_network.hpp"
#include "send/hand_off/hand_off.hpp"
#include "send/outbound/outbound.hpp"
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

const std::string kPython = "/usr/bin/python3";  // Debian's, which sees python3-aiosmtpd

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// What the coordinator's netmail folder holds for one application.
void ExpectStoredApplication(const StoredMessage& message, const std::string& application,
                             const std::string& alias, const std::string& subject) {
  EXPECT_EQ(message.from, alias);
  EXPECT_EQ(message.to, "Tarnhelm");
  EXPECT_EQ(message.subject, subject);
  EXPECT_EQ(message.orig_zone, 2);
  EXPECT_EQ(message.orig_net, 5020);
  EXPECT_EQ(message.orig_node, 123);
  EXPECT_EQ(message.dest_zone, 77);
  EXPECT_EQ(message.dest_net, 1);
  EXPECT_EQ(message.dest_node, 0);
  EXPECT_TRUE(message.attribute & send::kAttributePrivate);
  const std::vector<std::string> lines = CrLines(message.text);
  ASSERT_GE(lines.size(), 48u) << message.text;
  EXPECT_EQ(lines[0], "\x01INTL 77:1/0 2:5020/123");
  EXPECT_TRUE(lines[1].starts_with("\x01MSGID: 2:5020/123 ")) << lines[1];
  EXPECT_EQ(lines[1].size(), std::string("\x01MSGID: 2:5020/123 ").size() + 8);
  const auto chrs = std::find(lines.begin(), lines.end(),
                              "\x01"
                              "CHRS: CP437 2");
  ASSERT_NE(chrs, lines.end());
  const std::vector<std::string> carried(chrs + 1, chrs + 42);
  EXPECT_EQ(carried, CrLfLines(application));  // the 41 lines, byte for byte
  EXPECT_EQ(*(chrs + 42), "--- mlkapp-send " MLK_VERSION);
  EXPECT_EQ(*(chrs + 43), " * Origin: " + message.subject.substr(24) + " (2:5020/123)");
}

TEST(SendNetmail, TwoApplicationsQueuedBeforeOnePollArriveAsTwoMessages) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-netmail");
  Network network(scratch.Path());
  const std::string first = ApplicationBytes({});
  Answers second_answers;
  second_answers.alias = "Vex \x8E\x99";  // Ä Ö in code page 437
  second_answers.board_name = "Null Sector";
  second_answers.essay = {"Two lines of", "the essay.", "", "", "\xC9\xCD\xBB"};
  const std::string second = ApplicationBytes(second_answers);
  WriteBytes(scratch.Path() / "ABC-mlk!.app", first);
  WriteBytes(scratch.Path() / "NS-mlk!.app", second);
  const std::string outbound = network.BoardOutbound().string();
  for (const char* file : {"ABC-mlk!.app", "NS-mlk!.app"}) {
    const Finished sent = Send(NetmailTo(outbound, file), scratch.Path());
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.err, "");
  }
  EXPECT_EQ(QueuedMessages(network.BoardOutbound()).size(), 2u);

  network.PollAndToss();

  EXPECT_EQ(QueuedMessages(network.BoardOutbound()).size(), 0u);  // binkd sent them
  const std::vector<StoredMessage> messages = network.Netmail();
  ASSERT_EQ(messages.size(), 2u) << "bad: " << network.BadFolder().size();
  ExpectStoredApplication(messages[0], first, "Rust Pixel",
                          "Morlaknet! application: The Pixel Loft");
  ExpectStoredApplication(messages[1], second, "Vex \x8E\x99",
                          "Morlaknet! application: Null Sector");
  EXPECT_NE(CrLines(messages[0].text)[1], CrLines(messages[1].text)[1]);  // the MSGIDs
}

TEST(SendNetmail, AnswersThatWouldBreakThePacketArriveWhole) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-netmail-bytes");
  Network network(scratch.Path());
  Answers answers;
  answers.essay = {"\x01MSGID: 9:9/9 deadbeef", std::string("before\0after", 12), "\x01", "",
                   "last line"};
  WriteBytes(scratch.Path() / "X-mlk!.app", ApplicationBytes(answers));
  ASSERT_EQ(Send(NetmailTo(network.BoardOutbound().string(), "X-mlk!.app"), scratch.Path()).status,
            0);
  network.PollAndToss();
  const std::vector<StoredMessage> messages = network.Netmail();
  ASSERT_EQ(messages.size(), 1u);
  const std::vector<std::string> lines = CrLines(messages[0].text);
  const auto essay = std::find(lines.begin(), lines.end(), "ESSAY QUESTION");
  ASSERT_NE(essay, lines.end()) << messages[0].text;
  // A line that starts with byte 1 gets a space in front; a NUL is carried as a space.
  EXPECT_EQ(std::vector<std::string>(essay + 2, essay + 7),
            (std::vector<std::string>{" \x01MSGID: 9:9/9 deadbeef", "before after", " \x01", "",
                                      "last line"}));
  EXPECT_EQ(*(essay + 7), "--- mlkapp-send " MLK_VERSION);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("\x01MSGID"); }),
            1);
}

// An SMTP server of aiosmtpd on loopback, and msmtp set up to hand it mail.
class MailServer {
 public:
  explicit MailServer(const fs::path& root) : root_(root), port_(FreeLoopbackPort()) {
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "received");
    Launch sink;
    sink.argv = {kPython, SMTP_SINK_PATH, std::to_string(port_), (root_ / "received").string()};
    server_.emplace(sink, root_ / "smtp.log");
    WriteMsmtpConfig(port_);
  }

  bool Ready() { return WaitForListener(port_, 15s); }
  // msmtp pointed at a port where nothing listens.
  void PointAtNothing() { WriteMsmtpConfig(port_ = FreeLoopbackPort()); }
  int Port() const { return port_; }
  std::vector<std::string> Environment() const { return {"HOME=" + (root_ / "home").string()}; }

  // The file `name` of message `number`, once the message is whole.
  std::string Received(int number, const std::string& name) {
    const fs::path done = root_ / "received" / (std::to_string(number) + ".done");
    for (int wait = 0; wait < 500 && !fs::exists(done); ++wait)
      std::this_thread::sleep_for(20ms);
    return ReadBytes(root_ / "received" / (std::to_string(number) + "." + name));
  }

 private:
  void WriteMsmtpConfig(int port) {
    const fs::path config = root_ / "home/.msmtprc";
    WriteBytes(config, "account default\nhost 127.0.0.1\nport " + std::to_string(port) +
                           "\nauth off\ntls off\n");
    ::chmod(config.c_str(), 0600);
  }

  fs::path root_;
  int port_;
  std::optional<Server> server_;
};

TEST(SendEmail, ThroughMsmtpTheAttachmentArrivesByteForByte) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-email");
  MailServer mail(scratch.Path() / "mail");
  ASSERT_TRUE(mail.Ready()) << ReadBytes(scratch.Path() / "mail/smtp.log");
  Answers answers;
  answers.board_name = "\xB0\xB1\xB2 Shade Hall";
  answers.essay = {".", std::string("\0H", 2), "\x01 one", "line\nfeed", "\xFF\xFE"};
  const std::string application = ApplicationBytes(answers);
  WriteBytes(scratch.Path() / "AB!-mlk!.app", application);
  const Finished sent = Send(
      {"--email", "--from", "sysop@example.net", "--sendmail", "/usr/bin/msmtp", "AB!-mlk!.app"},
      scratch.Path(), mail.Environment());
  ASSERT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(mail.Received(1, "attachment"), application);
  EXPECT_EQ(mail.Received(1, "attachment-name"), "AB!-mlk!.app");
  EXPECT_EQ(mail.Received(1, "envelope-from"), "sysop@example.net");
  EXPECT_EQ(mail.Received(1, "envelope-to"), "tarnhelm@example.com");
  EXPECT_EQ(mail.Received(1, "header-From"), "sysop@example.net");
  EXPECT_EQ(mail.Received(1, "header-To"), "tarnhelm@example.com");
  EXPECT_EQ(mail.Received(1, "header-Subject"),
            "Morlaknet! application: \u2591\u2592\u2593 Shade Hall");
  EXPECT_TRUE(mail.Received(1, "header-Message-ID").ends_with("@example.net>"));
  EXPECT_TRUE(mail.Received(1, "header-Date").ends_with(" +0000"));
  EXPECT_NE(mail.Received(1, "text").find("Rust Pixel"), std::string::npos);

  // A recipient the server refuses: a failure for good, in one line, not recorded.
  const std::string record = ReadBytes(scratch.Path() / "AB!-mlk!.app.sent");
  const Finished refused =
      Send({"--email", "--from", "sysop@example.net", "--to", "nobody@example.com", "--sendmail",
            "/usr/bin/msmtp", "AB!-mlk!.app"},
           scratch.Path(), mail.Environment());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "mlkapp-send: /usr/bin/msmtp exited with status 65 (msmtp: recipient address "
            "nobody@example.com not accepted by the server)\n");
  EXPECT_EQ(ReadBytes(scratch.Path() / "AB!-mlk!.app.sent"), record);
}

TEST(SendRefusals, BadPathsChangeNothingAndSayOneLine) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-refusals");
  MailServer mail(scratch.Path() / "mail");
  mail.PointAtNothing();
  const std::string good = ApplicationBytes({});
  std::string lf_ends;
  for (const std::string& line : CrLfLines(good))
    lf_ends += line + "\n";
  const std::vector<std::string> email = {"--email", "--from", "sysop@example.net", "--sendmail"};
  using Setup = RefusalSetup;
  const Setup nothing = [](const fs::path&) {};
  // The case, how its folder is set up, the arguments, the status, the line on stderr.
  test_support::ForEachRow(
      test_support::Rows<std::string, Setup, std::vector<std::string>, int, std::string>{
          {"the outbound is missing", nothing, NetmailTo("missing", "A-mlk!.app"), 1,
           "mlkapp-send: the outbound missing is not a directory"},
          {"the file is missing", nothing, NetmailTo("out", "Z-mlk!.app"), 1,
           "mlkapp-send: cannot read Z-mlk!.app: No such file or directory"},
          // A name from outside is shown as every message shows outside text.
          {"a name holding a control sequence", nothing, NetmailTo("out", "\x1b[2J-mlk!.app"), 1,
           "mlkapp-send: cannot read \\x1b[2J-mlk!.app: No such file or directory"},
          {"the file is not an application",
           [&lf_ends](const fs::path& at) { WriteBytes(at / "LF-mlk!.app", lf_ends); },
           NetmailTo("out", "LF-mlk!.app"), 1,
           "mlkapp-send: LF-mlk!.app is not an application file: its last line has no CR LF"},
          {"the node's flag stays busy",
           [](const fs::path& at) {
             fs::create_directory(at / "out.04d");
             WriteBytes(at / "out.04d/00010000.bsy", std::to_string(::getpid()) + "\n");
           },
           {"--netmail", "--from", "2:5020/123", "--outbound", "out", "--busy-wait", "1",
            "A-mlk!.app"},
           75,
           "mlkapp-send: out.04d/00010000.bsy is still held by another program"},
          {"the MTA says try again", nothing,
           [&email] {
             std::vector<std::string> a = email;
             a.insert(a.end(), {"/usr/bin/msmtp", "A-mlk!.app"});
             return a;
           }(),
           75,
           "mlkapp-send: /usr/bin/msmtp exited with status 75, try again later (msmtp: cannot "
           "connect to 127.0.0.1, port " +
               std::to_string(mail.Port()) + ": Connection refused)"},
          {"the MTA is missing", nothing,
           [&email] {
             std::vector<std::string> a = email;
             a.insert(a.end(), {"/nonexistent/sendmail", "A-mlk!.app"});
             return a;
           }(),
           1, "mlkapp-send: could not run /nonexistent/sendmail: No such file or directory"},
          {"sent before by netmail",
           [](const fs::path& at) {
             ASSERT_EQ(Send(NetmailTo("out", "A-mlk!.app"), at).status, 0);
           },
           NetmailTo("out", "A-mlk!.app"), 3,
           "mlkapp-send: A-mlk!.app went by netmail 77:1/0 before (A-mlk!.app.sent); give --again "
           "to send it again"},
      },
      [&](const std::string& name, const Setup& setup, const std::vector<std::string>& arguments,
          int status, const std::string& line) {
        ExpectRefusal(scratch.Path(), name, good, setup, arguments, status, line,
                      mail.Environment());
      });
}

// A send that could not be recorded would go again on the next try: a folder
// that will not take the record refuses before anything is queued. Run as an
// unprivileged user, for whom the folder is read-only (root ignores modes).
TEST(SendRefusals, AFolderThatWillNotTakeTheRecordQueuesNothing) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-record-refused");
  // The outbound takes anyone's packets; only the application's folder is closed.
  fs::create_directories(scratch.Path() / "out");
  fs::create_directories(scratch.Path() / "out.04d");
  fs::permissions(scratch.Path() / "out", fs::perms::all);
  fs::permissions(scratch.Path() / "out.04d", fs::perms::all);
  WriteBytes(scratch.Path() / "A-mlk!.app", ApplicationBytes({}));
  const std::map<std::string, std::string> before = Tree(scratch.Path());
  Launch launch;
  launch.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", MLKAPP_SEND_PATH};
  for (const std::string& argument : NetmailTo("out", "A-mlk!.app"))
    launch.argv.push_back(argument);
  launch.directory = scratch.Path();
  const Finished sent = RunBounded(launch, kProgramBound);
  EXPECT_EQ(sent.status, 1);
  EXPECT_EQ(sent.err, "mlkapp-send: cannot record the send beside A-mlk!.app: Permission denied\n");
  EXPECT_EQ(Tree(scratch.Path()), before);
}

TEST(SendOnce, AgainSendsWhatWentAndAPlainRetryWorksAfterAFailure) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-once");
  fs::create_directory(scratch.Path() / "out");
  WriteBytes(scratch.Path() / "A-mlk!.app", ApplicationBytes({}));
  const auto queued = [&scratch] { return QueuedMessages(scratch.Path() / "out").size(); };
  // Busy first: refused; once the mailer lets go, the same command queues it.
  fs::create_directory(scratch.Path() / "out.04d");
  WriteBytes(scratch.Path() / "out.04d/00010000.bsy", "");
  std::vector<std::string> command = {"--netmail", "--from",      "2:5020/123", "--outbound",
                                      "out",       "--busy-wait", "0",          "A-mlk!.app"};
  EXPECT_EQ(Send(command, scratch.Path()).status, 75);
  fs::remove(scratch.Path() / "out.04d/00010000.bsy");
  EXPECT_EQ(Send(command, scratch.Path()).status, 0);
  EXPECT_EQ(queued(), 1u);
  EXPECT_EQ(Send(command, scratch.Path()).status, 3);
  EXPECT_EQ(queued(), 1u);
  // The record is a file: a later run (a restart) reads it too; --again sends.
  command.insert(command.begin(), "--again");
  EXPECT_EQ(Send(command, scratch.Path()).status, 0);
  EXPECT_EQ(queued(), 2u);
  EXPECT_EQ(Lines(ReadBytes(scratch.Path() / "A-mlk!.app.sent")), 2);
  // Another way is another send; a rewritten file is another application.
  EXPECT_EQ(Send({"--netmail", "--from", "2:5020/123", "--to", "77:1/1", "--outbound", "out",
                  "A-mlk!.app"},
                 scratch.Path())
                .status,
            0);
  Answers changed;
  changed.alias = "Someone Else";
  WriteBytes(scratch.Path() / "A-mlk!.app", ApplicationBytes(changed));
  command.erase(command.begin());
  EXPECT_EQ(Send(command, scratch.Path()).status, 0);
  EXPECT_EQ(queued(), 3u);
}

// mlkapp-send run under strace, which sends it `signal` when it first makes
// `syscall`: a signal at an exact step of the send.
Finished SendSignalledAt(const std::string& syscall, const std::string& signal,
                         const std::vector<std::string>& arguments, const fs::path& directory) {
  std::vector<std::string> traced = {"-f",
                                     "-o",
                                     "/dev/null",
                                     "-e",
                                     "inject=" + syscall + ":signal=" + signal + ":when=1",
                                     "--",
                                     MLKAPP_SEND_PATH};
  traced.insert(traced.end(), arguments.begin(), arguments.end());
  Launch launch;
  launch.argv = {"strace"};
  launch.argv.insert(launch.argv.end(), traced.begin(), traced.end());
  launch.directory = directory;
  launch.extra_environment = {"TZ=UTC", "ASAN_OPTIONS=detect_leaks=0"};  // none under ptrace
  return RunBounded(launch, kProgramBound);
}

// SIGTERM, SIGHUP or SIGINT while the node's flag is held (at the first
// file's renameat, as aside::File names it over the old) let the flag go
// before the signal ends the program; the next run queues the file.
TEST(SendEndings, AnEndingSignalLetsTheNodesFlagGo) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-endings");
  for (const char* signal : {"TERM", "HUP", "INT"}) {
    const fs::path at = scratch.Path() / signal;
    fs::create_directories(at / "out");
    WriteBytes(at / "A-mlk!.app", ApplicationBytes({}));
    const Finished ended = SendSignalledAt("renameat", signal, NetmailTo("out", "A-mlk!.app"), at);
    EXPECT_EQ(ended.status, -1) << signal << ended.err;  // ended by the signal
    EXPECT_FALSE(fs::exists(at / "out.04d/00010000.bsy")) << signal;
    const Finished again = Send(NetmailTo("out", "A-mlk!.app"), at);
    EXPECT_EQ(again.status, 0) << signal << again.err;
  }
}

TEST(SendDryRun, ShowsWhatWouldGoAndChangesNothing) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-dry-run");
  fs::create_directory(scratch.Path() / "out");
  WriteBytes(scratch.Path() / "A-mlk!.app", ApplicationBytes({}));
  const std::map<std::string, std::string> before = Tree(scratch.Path());
  std::vector<std::string> netmail = NetmailTo("out", "A-mlk!.app");
  netmail.insert(netmail.begin(), "--dry-run");
  const Finished shown = Send(netmail, scratch.Path());
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_TRUE(shown.out.starts_with(
      "A-mlk!.app would be queued for 77:1/0 in out.04d/.00010000.mlkapp-send/"))
      << shown.out;
  for (const char* part :
       {"\nFrom: Rust Pixel, 2:5020/123\n", "\nTo: Tarnhelm, 77:1/0\n",
        "\nSubject: Morlaknet! application: The Pixel Loft\n", "\n^AINTL 77:1/0 2:5020/123\n",
        "\nAlias              : Rust Pixel\n", "shades \u2591\u2592\u2593\u2588 of"}) {
    EXPECT_NE(shown.out.find(part), std::string::npos) << part;
  }
  const Finished mailed = Send({"--dry-run", "--email", "--from", "sysop@example.net", "--sendmail",
                                "/nonexistent/sendmail", "A-mlk!.app"},
                               scratch.Path());
  EXPECT_EQ(mailed.status, 0) << mailed.err;
  EXPECT_TRUE(
      mailed.out.starts_with("A-mlk!.app would be handed over as: /nonexistent/sendmail -i "
                             "-f sysop@example.net -- tarnhelm@example.com\n\nFrom: "))
      << mailed.out;
  EXPECT_EQ(Tree(scratch.Path()), before);
}

// An MTA that takes the message at once but answers late, after the door's
// bound: the door leaves the send to finish (never kills it, nor keeps a
// copy to send again), and the coordinator gets the application once, a
// later --pending run included.
TEST(SendHandOff, AnMtaSlowerThanTheDoorsBoundDeliversOnce) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-hand-off-slow");
  MailServer mail(scratch.Path() / "mail");
  ASSERT_TRUE(mail.Ready()) << ReadBytes(scratch.Path() / "mail/smtp.log");
  fs::create_directory(scratch.Path() / "out");
  fs::create_directory(scratch.Path() / "pending");
  const std::string application = ApplicationBytes({});
  WriteBytes(scratch.Path() / "out/AB-mlk!.app", application);
  const fs::path mta = scratch.Path() / "slow-mta";
  WriteBytes(mta, "#!/bin/sh\n" + mail.Environment()[0] +
                      " /usr/bin/msmtp \"$@\"\nstatus=$?\nsleep 2\nexit $status\n");
  ::chmod(mta.c_str(), 0755);
  const std::vector<std::string> email = {"--email", "--from", "sysop@example.net", "--sendmail",
                                          mta.string()};
  send::HandOffPlan plan;
  plan.program = MLKAPP_SEND_PATH;
  plan.arguments = email;
  plan.output_dir = (scratch.Path() / "out").string();
  plan.pending_dir = (scratch.Path() / "pending").string();
  plan.bound = 1s;
  const std::string said = send::HandOff(plan, "AB-mlk!.app");
  EXPECT_TRUE(
      said.starts_with("mlkapp: application AB-mlk!.app still being sent after 1 s; kept "
                       "for sending as " +
                       (scratch.Path() / "pending/").string()))
      << said;
  for (int wait = 0; wait < 400 && !test_support::Entries(scratch.Path() / "pending").empty();
       ++wait) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(test_support::Entries(scratch.Path() / "pending"), std::vector<std::string>{});

  std::vector<std::string> cron = email;
  cron.insert(cron.end(), {"--pending", "pending"});
  EXPECT_EQ(Send(cron, scratch.Path()).status, 0);
  EXPECT_EQ(mail.Received(1, "attachment"), application);
  EXPECT_EQ(mail.Received(1, "attachment-name"), "AB-mlk!.app");
  EXPECT_FALSE(fs::exists(scratch.Path() / "mail/received/2.done"));
}

TEST(SendPending, SendsWhatWaitsAndKeepsWhatCannotGo) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-pending");
  fs::create_directory(scratch.Path() / "out");
  fs::create_directory(scratch.Path() / "pending");
  WriteBytes(scratch.Path() / "pending/20261225120000-41.AB-mlk!.app", ApplicationBytes({}));
  WriteBytes(scratch.Path() / "pending/20261225120100-42.AB-mlk!.app", ApplicationBytes({}));
  WriteBytes(scratch.Path() / "pending/BAD-mlk!.app", "not an application\r\n");
  WriteBytes(scratch.Path() / "pending/notes.txt", "left alone\n");
  const Finished sent =
      Send({"--netmail", "--from", "2:5020/123", "--outbound", "out", "--pending", "pending"},
           scratch.Path());
  EXPECT_EQ(sent.status, 1);
  EXPECT_EQ(sent.err,
            "mlkapp-send: pending/BAD-mlk!.app is not an application file: 1 lines, not 41\n");
  EXPECT_EQ(test_support::Entries(scratch.Path() / "pending"),
            (std::vector<std::string>{"BAD-mlk!.app", "notes.txt"}));
  EXPECT_EQ(QueuedMessages(scratch.Path() / "out").size(), 2u);
}

}  // namespace
}  // namespace send_test
