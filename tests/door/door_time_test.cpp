// A door's caller running out of time, in virtual time: the whole program on
// the script host with the door's alarm set from a drop file, as the terminal
// host sets it. When the time is up the last row tells the caller, on a lit
// screen, and the program ends with status 0 at that very moment, wherever
// it was: in the middle of the form, at the menu, in a fade.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "door/door.hpp"
#include "host/script/script_host.hpp"
#include "pc/dac.hpp"
#include "saving/file_services.hpp"
#include "shell/program.hpp"
#include "support/failing_file_services.hpp"
#include "support/scratch_directory.hpp"

namespace door {
namespace {

using host::script::Script;

constexpr std::uint8_t kTimeUpAttribute = 0x4F;

DropFile DropFileWithMinutes(std::int64_t minutes) {
  const std::string door32 =
      "2\r\n5\r\n38400\r\nPixel Harbour BBS\r\n17\r\nJo Example\r\nacidburn\r\n20\r\n" +
      std::to_string(minutes) + "\r\n1\r\n3\r\n";
  const ParsedDropFile parsed = ParseDropFile(door32);
  EXPECT_TRUE(parsed.drop_file) << parsed.error;
  return parsed.drop_file.value_or(DropFile{});
}

host::script::Outcome RunAsDoor(const Script& script, std::int64_t minutes) {
  host::script::Options options;
  options.alarm_us = TimeLeftUs(DropFileWithMinutes(minutes));
  options.on_alarm = EndForTimeUp;
  return host::script::Run(script, RunProgram, options);
}

// The last frame's row 25 is the message, and every entry the text colours
// use is lit at the BIOS's palette.
void ExpectTimeUpShown(const host::script::Frame& frame, int saved) {
  EXPECT_EQ(frame.RowText(25), TimeUpRow(saved));
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(frame.Attribute(column, 25), kTimeUpAttribute) << column;
  }
  for (std::uint8_t entry : pc::kDefaultAttributeMap) {
    EXPECT_EQ(frame.dac[entry], pc::DefaultPaletteEntry(entry)) << int{entry};
  }
}

class DoorTime : public testing::Test {
 protected:
  test_support::ScratchDirectory scratch_{testing::TempDir(), "door-time"};
};

TEST_F(DoorTime, RunsOutInTheMiddleOfTheFormAtThreeMinutes) {
  Script script;
  script.At(2000).Enter();  // Apply, once the menu has faded in
  script.At(4000).Text("Jo Example").Enter().Text("acidburn").Enter();
  script.At(200'000).Text("too late");  // typed after the time is up: never read
  const auto outcome = RunAsDoor(script, 3);

  ASSERT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.end_time_us, 180'000'000);
  EXPECT_EQ(outcome.keys_unread, 8u);
  ASSERT_GE(outcome.frames.size(), 2u);
  const host::script::Frame& last = outcome.LastFrame();
  ExpectTimeUpShown(last, 0);
  // Above the message the page stays as the caller left it: the answers typed.
  const host::script::Frame& before = outcome.frames[outcome.frames.size() - 2];
  for (int row = 1; row <= 24; ++row) {
    EXPECT_EQ(last.RowText(row), before.RowText(row)) << row;
  }
  bool answer_shown = false;
  for (int row = 1; row <= 24; ++row) {
    answer_shown = answer_shown || last.RowText(row).find("acidburn") != std::string::npos;
  }
  EXPECT_TRUE(answer_shown);
  // The form was not finished: no application file, but the answers typed
  // so far, as after a hang-up.
  EXPECT_EQ(test_support::Entries(), std::vector<std::string>{"dead-mlk!.app"});
  const std::string dead_letter = test_support::ReadBytes("dead-mlk!.app");
  EXPECT_NE(dead_letter.find("Alias              : Jo Example\r\n"), std::string::npos)
      << dead_letter;
  EXPECT_NE(dead_letter.find("Real Name          : acidburn\r\n"), std::string::npos);
  EXPECT_NE(dead_letter.find("Age                : \r\n"), std::string::npos);
}

TEST_F(DoorTime, AnswersThatCannotBeKeptAreSaidSoAndEndWithTheError) {
  saving::PosixFileServices posix;
  test_support::FailingFileServices full_disk(posix, {ENOSPC, std::nullopt, 0});
  saving::UseFileServices use(full_disk);
  Script script;
  script.At(2000).Enter();
  script.At(4000).Text("Jo Example");
  const auto outcome = RunAsDoor(script, 1);
  ASSERT_EQ(outcome.exit_code, ENOSPC);
  EXPECT_EQ(outcome.end_time_us, 60'000'000);
  ExpectTimeUpShown(outcome.LastFrame(), ENOSPC);
  EXPECT_NE(outcome.LastFrame().RowText(25).find("could not be kept"), std::string::npos);
  EXPECT_EQ(test_support::Entries(), std::vector<std::string>{});
}

TEST_F(DoorTime, EndsWhereverTheProgramWaits) {
  struct Case {
    const char* name;
    Script script;
    std::int64_t minutes;
  };
  Script at_menu;
  at_menu.At(2000).Right();
  Script in_a_page;
  in_a_page.At(2000).Right().At(4000).Enter().At(7000).Down();
  Script in_a_fade;
  in_a_fade.At(59'700).Enter();  // the menu fades out from 59.7 s to 60.5 s
  Script none;
  const Case cases[] = {
      {"idle at the menu", at_menu, 1},
      {"reading a page", in_a_page, 2},
      {"in the middle of a fade", in_a_fade, 1},
      {"no time left: at the first wait", none, 0},
  };
  for (const Case& run : cases) {
    const auto outcome = RunAsDoor(run.script, run.minutes);
    ASSERT_EQ(outcome.exit_code, 0) << run.name;
    EXPECT_EQ(outcome.end_time_us, run.minutes * 60'000'000) << run.name;
    EXPECT_FALSE(outcome.ran_out_of_keys) << run.name;
    ASSERT_FALSE(outcome.frames.empty()) << run.name;
    ExpectTimeUpShown(outcome.LastFrame(), ENODATA);
    EXPECT_EQ(test_support::Entries(), std::vector<std::string>{}) << run.name;
  }
}

TEST_F(DoorTime, AnApplicationFinishedInTimeIsWrittenAndTheDoorEndsLater) {
  Script script;
  script.At(2000).Enter();
  script.At(4000).Text("Jo");
  for (int input = 0; input < 30; ++input)
    script.Wait(20).Enter();
  script.Wait(20).Text("jo").Enter();
  const auto outcome = RunAsDoor(script, 1);
  ASSERT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.end_time_us, 60'000'000);
  EXPECT_EQ(test_support::Entries(), std::vector<std::string>{"jo-mlk!.app"});
  ExpectTimeUpShown(outcome.LastFrame(), ENODATA);
}

}  // namespace
}  // namespace door
