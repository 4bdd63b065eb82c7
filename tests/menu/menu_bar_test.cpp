#include "menu/menu_bar.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "console/console.hpp"
#include "console/cursor.hpp"
#include "console/palette.hpp"
#include "menu/menu_item.hpp"
#include "menu_screen.hpp"
#include "pc/services.hpp"
#include "screens/screen_images.hpp"

namespace {

using host::script::Outcome;
using host::script::Script;
using menu_test::Screen;
using enum MenuItem;

constexpr std::int64_t kFadeMs = 64 * 12;
constexpr std::int64_t kMs = 1000;
// RunMenuFrom fades out, then the menu fades in: its key loop starts here.
constexpr std::int64_t kMenuReadyMs = 2 * kFadeMs;

struct MenuRun {
  Outcome outcome;
  MenuItem chosen = kApply;
  bool returned = false;
};

// RunMenu as the main loop calls it: on a dark screen, from `start`.
MenuRun RunMenuFrom(MenuItem start, const Script& script) {
  MenuRun run;
  run.outcome = host::script::Run(script, [&] {
    FadeOut();
    CurrentItem = start;
    RunMenu();
    run.chosen = CurrentItem;
    run.returned = true;
  });
  return run;
}

// The first frame shown at or after `ms` of virtual time.
const host::script::Frame* FrameAt(const Outcome& outcome, std::int64_t ms) {
  for (const auto& frame : outcome.frames) {
    if (frame.time_us >= ms * kMs) return &frame;
  }
  return nullptr;
}

TEST(DrawMenu, ShowsTheMenuImageWithApplyAtRestAndTheCurrentItemHighlighted) {
  const int starts[] = {4, 15, 26, 37, 48, 59, 70};
  const char* labels[] = {"  Apply  ", "  Areas  ", "  Rules  ", "  News!  ",
                          " Contact ", "Interneto", "  Quit!  "};
  for (int item = 1; item <= 7; ++item) {
    SCOPED_TRACE("item " + std::to_string(item));
    Screen expected{};
    std::memcpy(expected.data(), MenuImage, expected.size());
    const auto put = [&](int index, std::uint8_t attribute) {
      for (int i = 0; i < 9; ++i) {
        const auto offset = static_cast<std::size_t>((starts[index] - 1 + i) * 2);
        expected[offset] = static_cast<std::uint8_t>(labels[index][i]);
        expected[offset + 1] = attribute;
      }
    };
    put(0, 0x07);
    put(item - 1, 0x7F);

    bool cursor_hidden = false;
    const auto outcome = host::script::Run({}, [&] {
      ShowCursor();
      CurrentItem = static_cast<MenuItem>(item);
      DrawMenu();
      cursor_hidden = !pc::CurrentMachine().GetCursorShape().Visible();
    });
    const Screen shown = menu_test::ScreenOf(outcome.video_memory);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(menu_test::LitCellsOfRow1(shown), 9);
    EXPECT_TRUE(cursor_hidden);
    // Column 12 of the picture holds a lit block; at rest Apply ends in a blank.
    if (item != 1) {
      EXPECT_EQ(menu_test::LookOf(shown[22], shown[23]), (menu_test::Look{' ', 0, 0}));
    }
  }
}

TEST(RunMenu, FadesInOnTheFinishedDrawingThenWaitsForKeys) {
  const MenuRun run = RunMenuFrom(kNews, Script().At(2000).Enter());
  ASSERT_TRUE(run.returned);
  const Screen drawn = menu_test::FreshMenu(kNews);
  int fade_in_frames = 0;
  for (const auto& frame : run.outcome.frames) {
    if (frame.time_us < kFadeMs * kMs || frame.time_us >= 2 * kFadeMs * kMs) continue;
    ++fade_in_frames;
    EXPECT_EQ(menu_test::ScreenOf(frame.cells), drawn) << "at " << frame.time_us << " us";
    EXPECT_FALSE(frame.cursor_shape.Visible());
  }
  EXPECT_EQ(fade_in_frames, 64);
  EXPECT_EQ(menu_test::FadeLevel(*FrameAt(run.outcome, 2 * kFadeMs)), 63);
}

struct KeyCase {
  const char* name;
  MenuItem start;
  std::function<void(Script&)> keys;  // typed 2 s apart, so no key meets a slide
  MenuItem chosen;
  friend void PrintTo(const KeyCase& key_case, std::ostream* os) { *os << key_case.name; }
};

Script Spaced(const std::function<void(Script&)>& keys) {
  Script script;
  script.At(2000);
  keys(script);
  return script;
}

class RunMenuKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(RunMenuKeys, ChoosesTheItemTheKeysLeadTo) {
  const KeyCase& key_case = GetParam();
  Script script = Spaced(key_case.keys);
  script.Wait(2000).Enter();
  const MenuRun run = RunMenuFrom(key_case.start, script);
  ASSERT_TRUE(run.returned);
  EXPECT_EQ(run.chosen, key_case.chosen);
  EXPECT_EQ(run.outcome.keys_unread, 0u);
  EXPECT_EQ(menu_test::RowLooks(menu_test::ScreenOf(run.outcome.video_memory), 1),
            menu_test::RowLooks(menu_test::FreshMenu(key_case.chosen), 1));
}

const KeyCase kKeyCases[] = {
    {"EnterAtOnce", kApply, [](Script&) {}, kApply},
    {"Right", kApply, [](Script& s) { s.Right(); }, kAreas},
    {"LeftWrapsToQuit", kApply, [](Script& s) { s.Left(); }, kQuit},
    {"RightWrapsToApply", kQuit, [](Script& s) { s.Right(); }, kApply},
    {"CapitalMIsRight", kRules, [](Script& s) { s.Key('M'); }, kNews},
    {"CapitalKIsLeft", kRules, [](Script& s) { s.Key('K'); }, kAreas},
    {"ThereAndBack", kContact, [](Script& s) { s.Right().Wait(2000).Right().Wait(2000).Left(); },
     kInternet},
    {"AllTheWayRound", kNews,
     [](Script& s) {
       for (int i = 0; i < 7; ++i)
         s.Wait(2000).Right();
     },
     kNews},
    {"KeysWithNoMeaning", kAreas,
     [](Script& s) {
       s.Key('m').Wait(2000).Key('k').Wait(2000).Up().Wait(2000).Down().Wait(2000).Esc();
       s.Wait(2000).Home().Wait(2000).Key(' ').Wait(2000).Extended(pc::scan::kF1);
     },
     kAreas},
};

INSTANTIATE_TEST_SUITE_P(Table, RunMenuKeys, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                           return info.param.name;
                         });

TEST(RunMenu, KeysTypedDuringASlideAreDiscardedEnterIncluded) {
  // A right move takes 800 ms: the slide from 2000 ends at 2800.
  Script script;
  script.At(2000).Right().At(2100).Enter().At(2500).Right().Key('M').At(2799).Left();
  const MenuRun run = RunMenuFrom(kApply, script.At(5000).Enter());
  ASSERT_TRUE(run.returned);
  EXPECT_EQ(run.chosen, kAreas);
  // Still in the menu, lit, until the Enter typed after the slide.
  const auto* after_slide = FrameAt(run.outcome, 2800);
  ASSERT_NE(after_slide, nullptr);
  EXPECT_EQ(menu_test::FadeLevel(*after_slide), 63);
  EXPECT_EQ(run.outcome.end_time_us, (5000 + kFadeMs) * kMs);
}

TEST(RunMenu, AKeyTypedJustAfterASlideStartsTheNext) {
  const MenuRun run =
      RunMenuFrom(kApply, Script().At(2000).Right().At(2801).Right().At(5000).Enter());
  EXPECT_EQ(run.chosen, kRules);
}

TEST(RunMenu, HoldingRightMovesOneItemPerSlide) {
  Script script;
  for (int ms = 2000; ms <= 4000; ms += 33)
    script.At(ms).Right();  // auto-repeat
  script.At(7000).Enter();
  const MenuRun run = RunMenuFrom(kApply, script);
  ASSERT_TRUE(run.returned);
  // Slides start at 2000, at the first repeat after 2800 (2825), and at the
  // first after 3625 (3650); the one from 3650 outlasts the repeats.
  EXPECT_EQ(run.chosen, kNews);
  for (std::int64_t start_ms : {2000, 2825, 3650}) {
    const auto* frame = FrameAt(run.outcome, start_ms);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->time_us, start_ms * kMs) << "a slide starts at " << start_ms << " ms";
  }
}

TEST(RunMenu, KeysTypedWhileTheMenuFadesInAreActedOn) {
  const MenuRun run = RunMenuFrom(kApply, Script().At(1000).Right().At(4000).Enter());
  ASSERT_TRUE(run.returned);
  EXPECT_EQ(run.chosen, kAreas);
  // The slide's first frame comes the moment the key loop starts.
  const host::script::Frame* first_slide_frame = nullptr;
  for (const auto& frame : run.outcome.frames) {
    if (frame.Char(13, 1) == 219) {
      first_slide_frame = &frame;
      break;
    }
  }
  ASSERT_NE(first_slide_frame, nullptr);
  EXPECT_EQ(first_slide_frame->time_us, kMenuReadyMs * kMs);
}

TEST(RunMenu, EnterFadesOutForItemsOneToSixAndNotForQuit) {
  for (int item = 1; item <= 7; ++item) {
    SCOPED_TRACE("item " + std::to_string(item));
    const MenuRun run = RunMenuFrom(static_cast<MenuItem>(item), Script().At(2000).Enter());
    ASSERT_TRUE(run.returned);
    const bool quit = item == 7;
    EXPECT_EQ(menu_test::Fades(run.outcome.frames), quit ? "OI" : "OIO");
    EXPECT_EQ(run.outcome.dac[63].red, quit ? 63 : 0);
    EXPECT_EQ(run.outcome.end_time_us, (quit ? 2000 : 2000 + kFadeMs) * kMs);
    EXPECT_FALSE(run.outcome.cursor_shape.Visible());
  }
}

TEST(RunMenu, ComesBackOnTheItemChosenLast) {
  MenuItem second_start = kApply;
  Screen second_drawing{};
  host::script::Run(Script().At(2000).Left().At(4000).Enter(), [&] {
    FadeOut();
    CurrentItem = kApply;
    RunMenu();
    second_start = CurrentItem;
    DrawMenu();
    second_drawing = menu_test::ScreenOf({DisplayMemory(), menu_test::kScreenBytes});
  });
  EXPECT_EQ(second_start, kQuit);
  EXPECT_EQ(second_drawing, menu_test::FreshMenu(kQuit));
  EXPECT_EQ(menu_test::AttributeAt(second_drawing, 72, 1), 0x7F);
  EXPECT_EQ(menu_test::AttributeAt(second_drawing, 6, 1), 0x07);
}

TEST(RunMenu, CtrlBreakEndsTheProgramWith255) {
  const MenuRun run = RunMenuFrom(kRules, Script().At(2000).Break());
  EXPECT_FALSE(run.returned);
  EXPECT_EQ(run.outcome.exit_code, 255);
}

TEST(DrainKeys, DiscardsEveryPendingKeyAndClearsKeyFresh) {
  std::uint8_t next = 0;
  const auto outcome =
      host::script::Run(Script().At(10).Right().Text("ab").Left().At(500).Key('z'), [&] {
        Pause(100);
        KeyFresh = 1;
        DrainKeys();
        EXPECT_EQ(KeyFresh, 0);
        EXPECT_EQ(pc::CurrentMachine().NowUs(), 100 * kMs);
        next = GetKey();
      });
  EXPECT_EQ(next, 'z');
  EXPECT_FALSE(outcome.ran_out_of_keys);
}

}  // namespace
