#include "application/application_file.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "host/script/script_host.hpp"
#include "saving/file_services.hpp"
#include "support/case_table.hpp"
#include "support/failing_file_services.hpp"
#include "temp_directory.hpp"

namespace {

namespace fs = std::filesystem;
using application_test::Entries;
using application_test::Golden;
using application_test::ReadBytes;
using application_test::WriteBytes;
using host::script::Script;
using namespace std::string_literals;

ShortString S(const std::string& text) {
  return ShortString::From(text);
}

// The answers behind golden/full_run.app.
ApplicationAnswers FullRunAnswers(const std::string& prefix) {
  ApplicationAnswers a;
  a.Alias = S("Zephyr Vane");
  a.RealName = S("Ada Quill");
  a.Age = S("123");
  a.VoicePhone = S("+1 555 0100");
  a.City =
      S("Montr\x82"
        "al");
  a.State = S("Quebec");
  a.Country = S("Canada");
  a.CityStateAbbreviation = S("MTLQCXXX");
  a.CurrentAffiliations = S("Inkwell Collective");
  a.EmailAddress = S("zephyr@example.org");
  a.ContactMethod = S("e-mail please");
  a.BoardName = S("The Lantern Room");
  a.BaudRates = S("2400-14400");
  a.BoardPhoneNumbers = S("+1 555 0199");
  a.MailerType = S("Kestrel 2.1");
  a.UpAllDay = S("yes");
  a.MegsOnline = S("540");
  a.UserCount = S("87");
  a.BoardAge = S("two years");
  a.MainFocus = S("ansi art and m");
  a.BoardAffiliations = {S("Inkwell Collective"), S("")};
  a.OtherNets = {S(""), S("x")};
  a.BoardRating = S("10");
  a.Essay = {S("We are a small board of ansi and ascii art and would like to poll a nod"),
             S("Price of a call: \x9c"
               "5 a month."),
             S("see \0Khere"s), S(""), S("Thanks for reading.")};
  a.FilePrefix = S(prefix);
  return a;
}

host::script::Outcome Write(const ApplicationAnswers& answers) {
  return host::script::Run(Script(), [&] { WriteApplicationFile(answers); });
}

class ApplicationFile : public application_test::InTempDirectory {};

TEST_F(ApplicationFile, NameIsThePrefixAsAPlainFileNameOfTheCurrentDirectory) {
  // the prefix typed, the file's name
  const test_support::Rows<std::string, std::string> rows = {
      {"", "-mlk!.app"},
      {"ab", "ab-mlk!.app"},
      {"abc", "abc-mlk!.app"},
      {"../", ".._-mlk!.app"},
      {"/", "_-mlk!.app"},
      {"\0K"s, "_K-mlk!.app"},           // an arrow key typed into the prefix
      {"\x82", "\xc3\xa9-mlk!.app"},     // code page 437 e acute, as its UTF-8 glyph
      {"\x01\x1f\x7f", "___-mlk!.app"},  // control codes and 127
      {"\xdb\xff", "\xe2\x96\x88\xc2\xa0-mlk!.app"},
  };
  test_support::ForEachRow(rows, [](const std::string& prefix, const std::string& name) {
    const host::script::Outcome outcome = Write(FullRunAnswers(prefix));
    ASSERT_FALSE(outcome.exit_code.has_value()) << outcome.error_report;
    EXPECT_EQ(Entries(), std::vector<std::string>{name});
    EXPECT_EQ(ReadBytes(name), Golden("full_run.app"));
    fs::remove(name);
  });
  EXPECT_EQ(std::string("ab-mlk!.app").size(), 11u);
}

TEST_F(ApplicationFile, ASymbolicLinkOfTheNameIsReplacedNeverFollowed) {
  fs::create_directory("elsewhere");
  WriteBytes("elsewhere/target.txt", "keep\n");
  for (const char* target : {"elsewhere/target.txt", "elsewhere/missing.txt"}) {
    SCOPED_TRACE(target);
    fs::create_symlink(target, "abc-mlk!.app");
    const host::script::Outcome outcome = Write(FullRunAnswers("abc"));
    ASSERT_FALSE(outcome.exit_code.has_value()) << outcome.error_report;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("abc-mlk!.app")));
    EXPECT_EQ(ReadBytes("abc-mlk!.app"), Golden("full_run.app"));
    EXPECT_EQ(ReadBytes("elsewhere/target.txt"), "keep\n");
    EXPECT_EQ(Entries("elsewhere"), std::vector<std::string>{"target.txt"});
    fs::remove("abc-mlk!.app");
  }
}

TEST_F(ApplicationFile, AnEarlierFileIsReplacedWholeAndKeepsItsPermissions) {
  WriteBytes("abc-mlk!.app", std::string(5000, 'z'));  // longer than the new file
  fs::permissions("abc-mlk!.app", fs::perms(0640));
  const host::script::Outcome outcome = Write(FullRunAnswers("abc"));
  ASSERT_FALSE(outcome.exit_code.has_value()) << outcome.error_report;
  EXPECT_EQ(ReadBytes("abc-mlk!.app"), Golden("full_run.app"));
  EXPECT_EQ(fs::status("abc-mlk!.app").permissions(), fs::perms(0640));
  EXPECT_EQ(Entries(), std::vector<std::string>{"abc-mlk!.app"});
}

// What a failed run leaves for the test to look at.
struct Failure {
  int exit_code = -1;
  std::string report;
  std::string salvage;
};

Failure FailureOf(const host::script::Outcome& outcome) {
  return {outcome.exit_code.value_or(-1), outcome.error_report,
          std::string(outcome.salvage.begin(), outcome.salvage.end())};
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Writes the file in a child process that runs as an unprivileged user, for
// whom permissions hold (root ignores them), and brings back what it saw.
Failure WriteAsNobody(const ApplicationAnswers& answers) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0) _exit(99);
    const Failure seen = FailureOf(Write(answers));
    const std::string message =
        std::to_string(seen.exit_code) + "\n" + seen.report + "\n" + seen.salvage;
    const ssize_t ignored = write(pipe_ends[1], message.data(), message.size());
    (void)ignored;
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string message;
  char buffer[4096];
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    message.append(buffer, static_cast<std::size_t>(got));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  Failure seen;
  const std::size_t code_end = message.find('\n');
  const std::size_t report_end = message.find('\n', code_end + 1);
  seen.exit_code = std::stoi(message.substr(0, code_end));
  seen.report = message.substr(code_end + 1, report_end - code_end - 1);
  seen.salvage = message.substr(report_end + 1);
  return seen;
}

void GiveToNobody(const fs::path& path, fs::perms mode) {
  ASSERT_EQ(chown(path.c_str(), kNobody, kNoGroup), 0);
  fs::permissions(path, mode);
}

const std::string kName = "abc-mlk!.app";
const std::string kEarlier = "an earlier application\r\n";

struct FailureCase {
  const char* name;
  void (*prepare)(const fs::path& directory);
  bool as_nobody;
  test_support::FileFaults faults;
  int code;
  const char* place;
};

const FailureCase kFailureCases[] = {
    {"ReadOnlyFile",
     [](const fs::path& directory) {
       WriteBytes(kName, kEarlier);
       GiveToNobody(kName, fs::perms(0444));
       GiveToNobody(directory, fs::perms(0755));
     },
     true,
     {},
     EACCES,
     "Create"},
    {"ReadOnlyDirectory",
     [](const fs::path& directory) {
       WriteBytes(kName, kEarlier);
       GiveToNobody(kName, fs::perms(0644));
       GiveToNobody(directory, fs::perms(0555));
     },
     true,
     {},
     EACCES,
     "Create"},
    {"DirectoryOfThatName",
     [](const fs::path&) {
       fs::create_directory(kName);
       WriteBytes(kName + "/inside", kEarlier);
     },
     false,
     {},
     EISDIR,
     "Create"},
    {"NoFreeHandle",
     [](const fs::path&) { WriteBytes(kName, kEarlier); },
     false,
     {EMFILE, std::nullopt, 0},
     EMFILE,
     "Create"},
    {"DiskFullAtTheFirstByte",
     [](const fs::path&) { WriteBytes(kName, kEarlier); },
     false,
     {0, 0, 0},
     101,
     "Write"},
    {"DiskFullInTheMiddleOfALine",
     [](const fs::path&) { WriteBytes(kName, kEarlier); },
     false,
     {0, 100, 0},
     101,
     "Write"},
    {"DiskFullOneByteShort",
     [](const fs::path&) { WriteBytes(kName, kEarlier); },
     false,
     {0, 1192, 0},
     101,
     "Write"},
    {"CloseFails",
     [](const fs::path&) { WriteBytes(kName, kEarlier); },
     false,
     {0, std::nullopt, EIO},
     EIO,
     "Close"},
};

class ApplicationFileFailure : public application_test::InTempDirectory {};

TEST_F(ApplicationFileFailure, EndsWithTheReportLosesNothingAndLeavesTheEarlierFile) {
  const std::string golden = Golden("full_run.app");
  ASSERT_EQ(golden.size(), 1193u);  // DiskFullOneByteShort leaves room for all but the last byte
  const ApplicationAnswers answers = FullRunAnswers("abc");
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.name);
    const fs::path directory = directory_ / c.name;
    fs::create_directory(directory);
    fs::current_path(directory);
    c.prepare(directory);
    const std::vector<std::string> before = Entries();

    Failure seen;
    if (c.as_nobody) {
      seen = WriteAsNobody(answers);
    } else {
      saving::PosixFileServices posix;
      test_support::FailingFileServices failing(posix, c.faults);
      saving::UseFileServices use(failing);
      seen = FailureOf(Write(answers));
    }

    EXPECT_EQ(seen.exit_code, c.code);
    EXPECT_EQ(seen.report, "Runtime error " + std::to_string(c.code) + " at WriteApplicationFile." +
                               c.place + ".");
    EXPECT_EQ(seen.salvage, golden);
    EXPECT_EQ(Entries(), before);  // nothing left behind
    if (fs::is_directory(kName)) {
      EXPECT_EQ(ReadBytes(kName + "/inside"), kEarlier);
    } else {
      EXPECT_EQ(ReadBytes(kName), kEarlier);
    }
    fs::current_path(directory_);
  }
}

TEST_F(ApplicationFileFailure, TheWholeFileFitsExactlyOnAFullDisk) {
  saving::PosixFileServices posix;
  test_support::FailingFileServices failing(posix, {0, 1193, 0});
  saving::UseFileServices use(failing);
  const host::script::Outcome outcome = Write(FullRunAnswers("abc"));
  EXPECT_FALSE(outcome.exit_code.has_value()) << outcome.error_report;
  EXPECT_EQ(ReadBytes(kName), Golden("full_run.app"));
}

}  // namespace
