#include "shell/program.hpp"
#include "shell/run_choice.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/palette.hpp"
#include "host/script/script_host.hpp"
#include "menu/menu_bar.hpp"
#include "menu/menu_item.hpp"
#include "screens/screen_images.hpp"
#include "stand_ins.hpp"
#include "viewer/viewer.hpp"

namespace {

using host::script::Outcome;
using host::script::Script;
using shell_test::Call;
using shell_test::Calls;
using enum MenuItem;

constexpr std::size_t kScreenBytes = 4000;
using Screen = std::array<std::uint8_t, kScreenBytes>;

Screen ScreenOf(const std::uint8_t* memory) {
  Screen screen{};
  std::memcpy(screen.data(), memory, screen.size());
  return screen;
}

// The menu as its drawing shows it with `item` highlighted.
Screen FreshMenu(MenuItem item) {
  const Outcome outcome = host::script::Run({}, [item] {
    CurrentItem = item;
    DrawMenu();
  });
  return ScreenOf(outcome.video_memory.data());
}

// With the power-on palette, DAC entry 63 (white) has red = fade level.
int FadeLevel(const std::array<pc::DacColour, 64>& dac) {
  return dac[63].red;
}

// The fades over a run, 'O' out and 'I' in, read from the frames' levels.
std::string Fades(const Outcome& outcome) {
  std::string fades;
  bool lit = true;
  int previous = 63;
  for (const auto& frame : outcome.frames) {
    const int level = FadeLevel(frame.dac);
    EXPECT_LE(std::abs(level - previous), 1) << "the palette jumped at " << frame.time_us << " us";
    previous = level;
    if (lit && level == 0) {
      fades += 'O';
      lit = false;
    } else if (!lit && level == 63) {
      fades += 'I';
      lit = true;
    }
  }
  return fades;
}

// Steers a whole run from the menu: each time the menu waits idle, the next
// group of keys is typed ('R' Right, 'L' Left, 'E' Enter, 2 s apart) and the
// screen the menu waited on is noted.
struct Steered {
  Outcome outcome;
  std::vector<Screen> idle_screens;
  std::vector<int> idle_levels;
};

Steered RunSteered(const std::vector<std::string>& groups, const Script& script = {},
                   std::function<void(pc::Machine&)> setup = {}) {
  Steered run;
  std::size_t next = 0;
  host::script::Options options;
  options.setup = std::move(setup);
  options.when_out_of_keys = [&](const pc::Machine& machine, Script& more) {
    run.idle_screens.push_back(ScreenOf(machine.VideoMemory()));
    run.idle_levels.push_back(machine.GetDac().Entry(63).red);
    if (next == groups.size()) return false;
    std::int64_t at_ms = 100;
    for (char key : groups[next]) {
      more.At(at_ms);
      if (key == 'R') more.Right();
      if (key == 'L') more.Left();
      if (key == 'E') more.Enter();
      at_ms += 2000;
    }
    ++next;
    return true;
  };
  Calls.clear();
  run.outcome = host::script::Run(script, RunProgram, std::move(options));
  return run;
}

void ExpectClosingPicture(const Outcome& outcome) {
  const std::uint8_t* memory = outcome.video_memory.data();
  EXPECT_EQ(std::memcmp(memory, ClosingImage, 3200), 0) << "rows 1-20 are the closing picture";
  for (std::size_t offset = 3200; offset < kScreenBytes; offset += 2) {
    ASSERT_EQ(memory[offset], ' ') << "row " << offset / 160 + 1;
    ASSERT_EQ(memory[offset + 1], 0x07) << "row " << offset / 160 + 1;
  }
  EXPECT_TRUE(outcome.cursor_shape.Visible());
  EXPECT_EQ(outcome.cursor_shape, (pc::CursorShape{0x05, 0x06}));
  EXPECT_EQ(outcome.cursor_position, (pc::CursorPosition{1, 20}));
  EXPECT_EQ(outcome.LastFrame().cursor_position, (pc::CursorPosition{1, 20}));
  EXPECT_EQ(FadeLevel(outcome.LastFrame().dac), 63);
}

TEST(RunProgram, QuitAtTheFirstMenuShowsTheClosingPictureAndEndsWithZero) {
  // The launch screen's attribute (under the cursor) becomes the console's;
  // the shutdown still clears in normal colours.
  const Steered run =
      RunSteered({"LE"}, {}, [](pc::Machine& machine) { machine.VideoMemory()[1] = 0x1E; });
  const Outcome& outcome = run.outcome;
  ASSERT_EQ(outcome.exit_code, 0);
  EXPECT_FALSE(outcome.ran_out_of_keys);
  EXPECT_TRUE(Calls.empty());
  EXPECT_EQ(CurrentItem, kQuit);
  // Start-up out, menu in, and no fade of the menu's own: the shutdown's out and in.
  EXPECT_EQ(Fades(outcome), "OIOI");
  ExpectClosingPicture(outcome);

  // Menu ready at 1536 ms; Left at +100 slides 1120 ms; Enter at +2100; two fades.
  EXPECT_EQ(outcome.end_time_us, (1536 + 2100 + 2 * 768) * 1000);
  ASSERT_EQ(run.idle_screens.size(), 1u);
  EXPECT_EQ(run.idle_screens[0], FreshMenu(kApply));  // the first menu has Apply highlighted
}

struct Visit {
  const char* name;
  std::vector<std::string> groups;  // the last one quits
  std::vector<MenuItem> chosen;     // before Quit
  friend void PrintTo(const Visit& visit, std::ostream* os) { *os << visit.name; }
};

class RunProgramVisits : public testing::TestWithParam<Visit> {};

TEST_P(RunProgramVisits, EachChoiceRunsWithItsOwnRowsAndTheMenuComesBackOnIt) {
  const Visit& visit = GetParam();
  const Steered run = RunSteered(visit.groups);
  ASSERT_EQ(run.outcome.exit_code, 0);

  std::vector<Call> expected_calls;
  std::string expected_fades = "O";  // start-up
  for (MenuItem item : visit.chosen) {
    constexpr std::int16_t kRows[] = {0, 0, 34, 32, 48, 27, 48};
    const auto number = static_cast<std::uint16_t>(item);
    expected_calls.push_back({number, kRows[number], 0});
    expected_fades += "IOIO";  // the menu in and out, the form or the page in and out
  }
  expected_fades += "IOI";  // the last menu in; the shutdown out and in
  ASSERT_EQ(Calls.size(), expected_calls.size());
  for (std::size_t i = 0; i < Calls.size(); ++i) {
    EXPECT_EQ(Calls[i].item, expected_calls[i].item) << "call " << i;
    if (Calls[i].item != 1) {  // the form has no page length
      EXPECT_EQ(Calls[i].document_rows, expected_calls[i].document_rows) << "call " << i;
    }
  }
  EXPECT_EQ(Fades(run.outcome), expected_fades);

  // Each time the menu came back it was lit and drawn on the item chosen last.
  ASSERT_EQ(run.idle_screens.size(), visit.chosen.size() + 1);
  for (std::size_t i = 0; i < visit.chosen.size(); ++i) {
    EXPECT_EQ(run.idle_screens[i + 1], FreshMenu(visit.chosen[i])) << "after visit " << i;
    EXPECT_EQ(run.idle_levels[i + 1], 63);
  }
  ExpectClosingPicture(run.outcome);
}

const Visit kVisits[] = {
    {"InOrder",
     {"E", "RE", "RE", "RE", "RE", "RE", "RE"},
     {kApply, kAreas, kRules, kNews, kContact, kInternet}},
    {"Scattered",
     {"LLE", "RRRE", "RRRE", "LLE", "RE", "LLLLE"},
     {kInternet, kAreas, kContact, kRules, kNews}},
};

INSTANTIATE_TEST_SUITE_P(Paths, RunProgramVisits, testing::ValuesIn(kVisits),
                         [](const testing::TestParamInfo<Visit>& info) { return info.param.name; });

TEST(RunProgram, KeysTypedWhileAPageFadesOutNeverReachTheMenu) {
  // Menu ready at 1536 ms. Right at 1636 slides to Areas by 2436; Enter at
  // 3636 fades the menu out (4404), the page fades in (5172), is shown for
  // 500 ms and fades out from 5672 to 6440.
  Script script;
  script.At(1636).Right().At(3636).Enter().At(6000).Right().Enter();
  const Steered run = RunSteered({"E", "LLE"}, script);
  ASSERT_EQ(run.outcome.exit_code, 0);
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].item, 2);
  EXPECT_EQ(Calls[0].time_us, 4404 * 1000);
  EXPECT_EQ(Calls[1].item, 2);  // the Right and Enter typed at 6000 were flushed
  ASSERT_GE(run.idle_screens.size(), 1u);
  EXPECT_EQ(run.idle_screens[0], FreshMenu(kAreas));
}

struct ChoiceCase {
  MenuItem item;
  std::int16_t document_rows;  // -1: left as it was
  std::uint16_t called;        // 0: nothing
};

TEST(RunChoice, RunsTheChosenItemWithItsPageLength) {
  const ChoiceCase cases[] = {
      {kApply, -1, 1},   {kAreas, 34, 2},    {kRules, 32, 3}, {kNews, 48, 4},
      {kContact, 27, 5}, {kInternet, 48, 6}, {kQuit, -1, 0},
  };
  for (const ChoiceCase& choice : cases) {
    SCOPED_TRACE("item " + std::to_string(static_cast<int>(choice.item)));
    Calls.clear();
    DocumentRows = -1;
    MenuItem after = kApply;
    host::script::Run({}, [&] {
      FadeOut();
      CurrentItem = choice.item;
      RunChoice();
      after = CurrentItem;
    });
    EXPECT_EQ(DocumentRows, choice.document_rows);
    EXPECT_EQ(after, choice.item);
    if (choice.called == 0) {
      EXPECT_TRUE(Calls.empty());
    } else {
      ASSERT_EQ(Calls.size(), 1u);
      EXPECT_EQ(Calls[0].item, choice.called);
      EXPECT_EQ(Calls[0].document_rows, choice.document_rows);
    }
  }
}

}  // namespace
