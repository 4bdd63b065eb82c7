// The record of what went: recipients compared as addresses, and a record
// that cannot be read never taken for "not sent".
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "send/application/application_reader.hpp"
#include "send/record/sent_record.hpp"
#include "support/case_table.hpp"
#include "support/scratch_directory.hpp"

namespace send {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ForEachRow;
using test_support::Rows;

// Both the recorded line and the look-up are given these same bytes, so in the address rows only
// the recipient can make them differ.
constexpr std::string_view kBytes = "the application's bytes\r\n";

TEST(SentRecord, RecipientsAreComparedAsAddresses) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "sent-addresses");
  // The way it went, as written then; the way asked now; whether that went.
  ForEachRow(
      Rows<bool, std::string, std::string, bool>{
          {true, "77:1/0", "77:1/0", true},
          {true, "77:1/0", "77:01/0", true},
          {true, "77:001/000", "77:1/0", true},
          {true, "77:1/0", "77:1/1", false},
          {true, "77:1/0", "7:71/0", false},
          {false, "tarnhelm@example.com", "tarnhelm@EXAMPLE.Com", true},
          {false, "tarnhelm@Example.COM", "tarnhelm@example.com", true},
          {false, "tarnhelm@example.com", "Tarnhelm@example.com", false},
          {false, "tarnhelm@example.com", "tarnhelm@example.org", false},
      },
      [](bool netmail, const std::string& then, const std::string& now, bool went) {
        // A record written before recipients were compared so holds `then`
        // as it was given; one written now, in its plain form.
        for (const std::string& recorded :
             {(netmail ? "netmail " : "email ") + then, RecordedWay(netmail, then)}) {
          // Every pass uses the same record name. A line left from the first row, "netmail
          // 77:1/0", could answer for the third row's "77:001/000" and hide a failure to match it.
          fs::remove("A-mlk!.app.sent");
          ASSERT_EQ(RecordSent("A-mlk!.app", RecordLine(kBytes, recorded, "2027-01-04T12:00:00Z")),
                    0);
          // Only the recipient asked for is put in plain form here. In the first pass the record
          // holds the raw text, so "netmail 77:001/000" on file has to match a query for "netmail
          // 77:1/0".
          const SentLookUp found = LookUpSend("A-mlk!.app", kBytes, RecordedWay(netmail, now));
          // Checked for the rows that differ too: another recipient is a plain "not sent", not an
          // unreadable record.
          EXPECT_EQ(found.fault, "");
          EXPECT_EQ(found.sent, went) << recorded;
        }
      });
  // The loop would also pass if both sides were turned into some other common form, so the form
  // itself is pinned here: leading zeros go, and 000 becomes 0 rather than nothing.
  EXPECT_EQ(RecordedWay(true, "77:001/000"), "netmail 77:1/0");
  // Only the domain is lowered. The part before the @ keeps its case, which is why "Tarnhelm@" and
  // "tarnhelm@" count as different recipients above.
  EXPECT_EQ(RecordedWay(false, "Tarnhelm@Example.COM"), "email Tarnhelm@example.com");
}

TEST(SentRecord, ARecordThatCannotBeReadIsNeverTakenForNotSent) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "sent-unreadable");
  const std::string line = RecordLine(kBytes, "netmail 77:1/0", "2027-01-04T12:00:00Z");
  const std::string other = RecordLine("another", "netmail 77:1/0", "2027-01-04T12:00:00Z");
  using Setup = std::function<void()>;
  // How the record is, and the fault ("" when it reads).
  ForEachRow(
      Rows<std::string, Setup, std::string>{
          {"a folder", [] { fs::create_directory("A-mlk!.app.sent"); },
           "cannot read the record A-mlk!.app.sent (not a regular file), so whether it went is "
           "unknown; nothing was sent"},
          {"a FIFO nobody writes", [] { ASSERT_EQ(::mkfifo("A-mlk!.app.sent", 0644), 0); },
           "cannot read the record A-mlk!.app.sent (not a regular file), so whether it went is "
           "unknown; nothing was sent"},
          {"a line that is no record",
           [&] { test_support::WriteBytes("A-mlk!.app.sent", other + "garbled\n"); },
           "A-mlk!.app.sent line 2 is no record of a send, so whether it went is unknown; "
           "nothing was sent"},
          {"an unreadable line, yet this send on another",
           [&] { test_support::WriteBytes("A-mlk!.app.sent", "garbled\n" + line); }, ""},
          {"empty", [] { test_support::WriteBytes("A-mlk!.app.sent", ""); }, ""},
      },
      [](const std::string&, const Setup& setup, const std::string& fault) {
        // The first row leaves a folder under this name, and mkfifo in the next row fails if the
        // name is still taken.
        fs::remove_all("A-mlk!.app.sent");
        setup();
        // A blocking open of a FIFO for reading waits for a writer, and none comes here, so the
        // look-up has to refuse it without waiting.
        const auto started = std::chrono::steady_clock::now();
        const SentLookUp found = LookUpSend("A-mlk!.app", kBytes, "netmail 77:1/0");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
        EXPECT_EQ(found.fault, fault);
        // With a fault, sent is false as well, so a caller must look at the fault before taking
        // false to mean "not sent".
        if (!fault.empty()) {
          EXPECT_FALSE(found.sent);
        }
      });
}

// The name alone decides, as no file is made. The number is optional but must be digits when its
// dash is there, so "dead--mlk!.app" fails, and the name must end in .app, which keeps a dead
// letter's own .sent record out.
TEST(DeadLetters, AreKnownByTheirName) {
  ForEachRow(
      Rows<std::string, bool>{
          {"dead-mlk!.app", true},
          {"dead-2-mlk!.app", true},
          {"dead-9999-mlk!.app", true},
          {"ded-mlk!.app", false},
          {"dead-x-mlk!.app", false},
          {"dead--mlk!.app", false},
          {"deadly-mlk!.app", false},
          {"dead-mlk!.app.sent", false},
      },
      [](const std::string& name, bool dead) { EXPECT_EQ(IsDeadLetterName(name), dead); });
}

}  // namespace
}  // namespace send
