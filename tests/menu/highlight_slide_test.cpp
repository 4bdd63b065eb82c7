#include "menu/highlight_slide.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.hpp"
#include "menu/menu_bar.hpp"
#include "menu/menu_item.hpp"
#include "menu_screen.hpp"

namespace {

using menu_test::Screen;

// Columns from `first` to `last`, counting down when last < first.
std::vector<int> Span(int first, int last) {
  std::vector<int> columns;
  const int step = last >= first ? 1 : -1;
  for (int column = first; column != last + step; column += step)
    columns.push_back(column);
  return columns;
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Move {
  const char* name;
  MenuItem from;
  SlideDirection direction;
  MenuItem to;
  std::vector<int> trailing;  // frame by frame
  std::vector<int> leading;
  // What each trailing cell gets, in normal colours.
  std::string trailing_gets;
  // What each leading cell gets: '#' a full block in normal colours, any
  // other character that letter in highlight colours.
  std::string leading_gets;
  bool pause_after_last;
  int total_ms;
  friend void PrintTo(const Move& move, std::ostream* os) { *os << move.name; }
};

using enum MenuItem;
constexpr SlideDirection kR = SlideDirection::kRight;
constexpr SlideDirection kL = SlideDirection::kLeft;

const Move kMoves[] = {
    {"ApplyToAreas", kApply, kR, kAreas, Span(4, 14), Span(13, 23), "  Apply    ", "####Areas##",
     false, 800},
    {"AreasToRules", kAreas, kR, kRules, Span(15, 25), Span(24, 34), "  Areas    ", "####Rules##",
     false, 800},
    {"RulesToNews", kRules, kR, kNews, Span(26, 36), Span(35, 45), "  Rules    ", "####News!##",
     false, 800},
    {"NewsToContact", kNews, kR, kContact, Span(37, 47), Span(46, 56), "  News!    ", "###Contact#",
     false, 800},
    {"ContactToInternet", kContact, kR, kInternet, Span(48, 58), Span(57, 67), " Contact   ",
     "##Interneto", false, 800},
    {"InternetToQuit", kInternet, kR, kQuit, Span(59, 69), Span(68, 78), "Interneto  ",
     "####Quit!##", false, 800},
    {"QuitToApply", kQuit, kR, kApply, Join(Span(70, 80), Span(1, 3)),
     Join(Span(79, 80), Span(1, 12)), "  Quit!       ", "#######Apply##", true, 1120},
    {"ApplyToQuit", kApply, kL, kQuit, Join(Span(12, 1), Span(80, 79)),
     Join(Span(3, 1), Span(80, 70)), "  ylppA       ", "#######!tiuQ##", true, 1120},
    {"AreasToApply", kAreas, kL, kApply, Span(23, 13), Span(14, 4), "  saerA    ", "####ylppA##",
     true, 880},
    {"RulesToAreas", kRules, kL, kAreas, Span(34, 24), Span(25, 15), "  seluR    ", "####saerA##",
     true, 880},
    {"NewsToRules", kNews, kL, kRules, Span(45, 35), Span(36, 26), "  !sweN    ", "####seluR##",
     true, 880},
    {"ContactToNews", kContact, kL, kNews, Span(56, 46), Span(47, 37), " tcatnoC   ", "####!sweN##",
     true, 880},
    {"InternetToContact", kInternet, kL, kContact, Span(67, 57), Span(58, 48), "otenretnI  ",
     "###tcatnoC#", true, 880},
    {"QuitToInternet", kQuit, kL, kInternet, Span(78, 68), Span(69, 59), "  !tiuQ    ",
     "##otenretnI", true, 880},
};

void SetCell(Screen& screen, int column, std::uint8_t ch, std::uint8_t attribute) {
  const auto offset = static_cast<std::size_t>((column - 1) * 2);
  screen[offset] = ch;
  screen[offset + 1] = attribute;
}

class SlideHighlightMoves : public testing::TestWithParam<Move> {};

TEST_P(SlideHighlightMoves, EveryFrameEveryCellAndPause) {
  const Move& move = GetParam();
  const auto frames = static_cast<int>(move.trailing.size());
  ASSERT_EQ(move.leading.size(), move.trailing.size());
  ASSERT_EQ(move.trailing_gets.size(), move.trailing.size());
  ASSERT_EQ(move.leading_gets.size(), move.leading.size());

  Screen before{};
  MenuItem item_after = kApply;
  const auto outcome = host::script::Run({}, [&] {
    CurrentItem = move.from;
    DrawMenu();
    before = menu_test::ScreenOf({DisplayMemory(), menu_test::kScreenBytes});
    SlideHighlight(move.from, move.direction);
    item_after = CurrentItem;
  });
  EXPECT_EQ(item_after, move.from);  // the slide leaves CurrentItem to RunMenu

  // One frame for each pause, shown as the pause starts, 80 ms apart.
  const int pauses = move.pause_after_last ? frames : frames - 1;
  ASSERT_EQ(static_cast<int>(outcome.frames.size()), pauses);
  EXPECT_EQ(outcome.end_time_us, move.total_ms * 1000);
  EXPECT_EQ(pauses * 80, move.total_ms);

  Screen expected = before;
  for (int f = 0; f < frames; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f + 1));
    const auto i = static_cast<std::size_t>(f);
    SetCell(expected, move.trailing[i], static_cast<std::uint8_t>(move.trailing_gets[i]), 0x07);
    if (move.leading_gets[i] == '#') {
      SetCell(expected, move.leading[i], 219, 0x07);
    } else {
      SetCell(expected, move.leading[i], static_cast<std::uint8_t>(move.leading_gets[i]), 0x7F);
    }
    const bool shown_in_a_frame = f < pauses;
    const Screen shown = shown_in_a_frame ? Screen(outcome.frames[i].cells)
                                          : menu_test::ScreenOf(outcome.video_memory);
    EXPECT_EQ(shown, expected);  // these two cells changed and nothing else
    EXPECT_EQ(menu_test::LitCellsOfRow1(shown), 9);
    if (shown_in_a_frame) {
      EXPECT_EQ(outcome.frames[i].time_us, f * 80'000);
    }
  }

  // At rest the bar looks as the menu's own drawing shows the destination.
  const Screen fresh = menu_test::FreshMenu(move.to);
  EXPECT_EQ(menu_test::RowLooks(menu_test::ScreenOf(outcome.video_memory), 1),
            menu_test::RowLooks(fresh, 1));
  EXPECT_FALSE(outcome.cursor_shape.Visible());
}

INSTANTIATE_TEST_SUITE_P(AllFourteen, SlideHighlightMoves, testing::ValuesIn(kMoves),
                         [](const testing::TestParamInfo<Move>& info) { return info.param.name; });

}  // namespace
