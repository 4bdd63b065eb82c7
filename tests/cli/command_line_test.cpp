// The command line's checks that are not run end to end: the locales whose
// character set is refused, and that a checked command line is plain values.

#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "saving/file_services.hpp"
#include "support/scratch_directory.hpp"

namespace {

using cli::CharsetRefusal;

TEST(CharsetRefusal, TakesUtf8AndTheCLocaleAndNamesTheWayOutForTheRest) {
  for (const char* usable : {"UTF-8", "utf8", "UTF8", "ANSI_X3.4-1968", "ASCII"}) {
    EXPECT_EQ(CharsetRefusal(usable), "") << usable;
  }
  for (const char* other : {"ISO-8859-1", "ISO-8859-15", "KOI8-R", "EUC-JP", "CP1252", ""}) {
    const std::string refusal = CharsetRefusal(other);
    EXPECT_NE(refusal.find("UTF-8 locale"), std::string::npos) << other << ": " << refusal;
    EXPECT_NE(refusal.find(*other != '\0' ? other : "unknown"), std::string::npos) << refusal;
  }
  // The name comes from outside: nothing but its plain characters is shown.
  const std::string refusal = CharsetRefusal("ISO\x1b]0;x\a-8859-1");
  EXPECT_EQ(refusal.find('\x1b'), std::string::npos);
  EXPECT_EQ(refusal.find('\a'), std::string::npos);
}

void WriteApplication(std::string_view bytes) {
  saving::FileHandle handle = -1;
  ASSERT_EQ(saving::CreateFile("ABC-mlk!.app", handle), 0);
  std::size_t written = 0;
  ASSERT_EQ(
      saving::WriteFile(
          handle, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
          written),
      0);
  ASSERT_EQ(saving::CloseFile(handle), 0);
}

// Checking a door's command line with --output-dir answers where files go,
// that none is replaced and the caller's time, and does none of it: the
// start-up applies them (shell/main.cpp). Files still go to the current
// directory, replacing, and a leftover of a killed run stays.
TEST(CheckCommandLine, AnswersWhatTheRunIsToDoAndDoesNoneOfIt) {
  test_support::ScratchDirectory scratch("/tmp", "mlkapp-check-command-line");
  std::filesystem::create_directory("out");
  // DOOR32.SYS: a local caller (comm type 0) with ANSI, 47 minutes left.
  test_support::WriteBytes(
      "DOOR32.SYS", "0\r\n0\r\n38400\r\nBoard\r\n17\r\nJo Example\r\njo\r\n20\r\n47\r\n1\r\n3\r\n");
  const std::string leftover = ".mlkapp-abcdefghijkl.tmp";
  test_support::WriteBytes(leftover, "");
  const utimbuf long_ago{0, 0};
  ASSERT_EQ(utime(leftover.c_str(), &long_ago), 0);

  cli::Options options;
  options.door_file = "DOOR32.SYS";
  options.output_dir = "out";
  const cli::CheckedCommandLine checked = cli::CheckCommandLine(options);
  EXPECT_EQ(checked.output_dir, "out");
  EXPECT_EQ(checked.name_policy, saving::NamePolicy::kNeverReplace);
  EXPECT_FALSE(checked.hand_off);
  EXPECT_EQ(checked.run.line, host::terminal::CallerLine::kStandard);
  EXPECT_EQ(checked.run.door_time_left_us, std::int64_t{47} * 60 * 1000 * 1000);

  WriteApplication("first");
  WriteApplication("second");
  EXPECT_EQ(test_support::ReadBytes("ABC-mlk!.app"), "second");
  EXPECT_TRUE(std::filesystem::is_empty("out"));
  EXPECT_TRUE(std::filesystem::exists(leftover));
}

}  // namespace
