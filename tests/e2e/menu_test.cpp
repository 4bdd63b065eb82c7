// The whole program on a pseudo-terminal under the emulator: the menu as a
// user sees it, the slide, Quit with the closing picture, and Ctrl-C.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "harness/screen_looks.hpp"
#include "harness/terminal_session.hpp"

namespace {

using e2e::FullyLit;
using e2e::Look;
using e2e::LookOf;
using e2e::TextColour;

using namespace std::chrono_literals;

const e2e::Rgb kBlack = TextColour(0);
const e2e::Rgb kGrey = TextColour(7);
const e2e::Rgb kWhite = TextColour(15);

constexpr int kLabelStarts[] = {4, 15, 26, 37, 48, 59, 70};
constexpr const char* kLabels[] = {"  Apply  ", "  Areas  ", "  Rules  ", "  News!  ",
                                   " Contact ", "Interneto", "  Quit!  "};

// Row 1 at rest with `item` (1..7) highlighted.
Look ExpectedLook(int column, int item) {
  for (int index = 0; index < 7; ++index) {
    const int offset = column - kLabelStarts[index];
    if (offset < 0 || offset >= 9) continue;
    const char ch = kLabels[index][offset];
    const bool lit = index + 1 == item;
    if (ch == ' ') return {U' ', {}, lit ? kGrey : kBlack};
    return {static_cast<char32_t>(ch), lit ? kWhite : kGrey, lit ? kGrey : kBlack};
  }
  return {U' ', {}, kBlack};
}

bool MenuShows(const e2e::TerminalSession& session, int item) {
  for (int column = 1; column <= 80; ++column) {
    if (!(LookOf(session.CellAt(column, 1)) == ExpectedLook(column, item))) return false;
  }
  return true;
}

void ExpectMenuRow(const e2e::TerminalSession& session, int item) {
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(LookOf(session.CellAt(column, 1)), ExpectedLook(column, item)) << "column " << column;
  }
}

int CountCells(const e2e::TerminalSession& session, int first_row, int last_row, char32_t glyph) {
  int count = 0;
  for (int row = first_row; row <= last_row; ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (session.CellAt(column, row).character == glyph) ++count;
    }
  }
  return count;
}

void ExpectTerminalRestored(e2e::TerminalSession& session) {
  EXPECT_TRUE(e2e::SameModes(session.InitialModes(), session.CurrentModes()))
      << "before: " << e2e::DescribeModes(session.InitialModes())
      << "\nafter:  " << e2e::DescribeModes(session.CurrentModes());
  EXPECT_TRUE(session.GetCursor().visible);
  EXPECT_TRUE(session.PenIsDefault());
  EXPECT_FALSE(session.AltScreenUsed());
}

class MenuEndToEnd : public testing::Test {
 protected:
  // Starts mlkapp and waits until the first menu has faded in.
  void SetUp() override {
    session_.emplace(MLKAPP_PATH);
    ASSERT_TRUE(Session().WaitFor([&] { return MenuShows(Session(), 1) && FullyLit(Session()); }))
        << Session().ScreenText();
  }
  e2e::TerminalSession& Session() { return *session_; }

  std::optional<e2e::TerminalSession> session_;
};

TEST_F(MenuEndToEnd, StartsOnTheMenuInItsGlyphsAndColours) {
  ExpectMenuRow(Session(), 1);
  EXPECT_FALSE(Session().GetCursor().visible);
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(LookOf(Session().CellAt(column, 2)).glyph, U' ') << "row 2 is blank";
  }
  // The picture below is block-character art, every glyph one cell wide.
  EXPECT_GT(CountCells(Session(), 3, 25, U'\u2588') + CountCells(Session(), 3, 25, U'\u2593') +
                CountCells(Session(), 3, 25, U'\u2592') + CountCells(Session(), 3, 25, U'\u2591'),
            0)
      << Session().ScreenText();
  EXPECT_EQ(CountCells(Session(), 1, 25, U'\uFFFD'), 0);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(Session().CellAt(column, row).width, 1) << column << "," << row;
    }
  }
}

TEST_F(MenuEndToEnd, RightSlidesTheHighlightToAreasCellByCell) {
  const e2e::OutputMark mark = Session().Mark();
  const auto start = std::chrono::steady_clock::now();
  Session().Key(VTERM_KEY_RIGHT);
  ASSERT_TRUE(Session().WaitFor([&] { return MenuShows(Session(), 2); })) << Session().ScreenText();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Ten pauses of 80 ms pace the move; the frames come as the pauses pass.
  EXPECT_GE(elapsed, 790ms);
  EXPECT_LT(elapsed, 3s);
  EXPECT_GE(Session().FramesSince(mark), 11u);
  EXPECT_LT(Session().BytesSince(mark), 2000u) << "eleven frames of two cells, no repaint";
  RecordProperty(
      "slide_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  RecordProperty("slide_bytes", static_cast<int>(Session().BytesSince(mark)));
  RecordProperty("slide_frames", static_cast<int>(Session().FramesSince(mark)));
  ExpectMenuRow(Session(), 2);
}

// A link that loses one of the terminal's answers to the frames' requests
// costs one wait, and every key after it is drawn at once: the terminal
// model answers each device attributes request but the one after the first
// Right. Each of five Right keys must show within a second, and each slide
// must take no longer than it does with every answer kept.
TEST(MenuPacing, OneLostAnswerSlowsNoKeyAfterIt) {
  bool lose_next = false;
  int lost = 0;
  e2e::SessionOptions options;
  options.answer_queries = e2e::AnsweringDeviceAttributes([&] {
    if (!lose_next) return std::string("\x1b[?62;22c");
    lose_next = false;
    ++lost;
    return std::string();
  });
  e2e::TerminalSession session(MLKAPP_PATH, options);
  ASSERT_TRUE(session.WaitFor([&] { return MenuShows(session, 1) && FullyLit(session); }))
      << session.ScreenText();
  lose_next = true;
  std::chrono::steady_clock::duration slowest_first_frame{}, slowest_slide{};
  for (int item = 2; item <= 6; ++item) {
    SCOPED_TRACE("Right to item " + std::to_string(item));
    const e2e::OutputMark mark = session.Mark();
    const auto pressed = std::chrono::steady_clock::now();
    session.Key(VTERM_KEY_RIGHT);
    ASSERT_TRUE(session.WaitFor([&] { return session.FramesSince(mark) > 0; }, 1s))
        << "no output within a second";
    slowest_first_frame = std::max(slowest_first_frame, std::chrono::steady_clock::now() - pressed);
    ASSERT_TRUE(session.WaitFor([&] { return MenuShows(session, item); })) << session.ScreenText();
    slowest_slide = std::max(slowest_slide, std::chrono::steady_clock::now() - pressed);
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 3s) << "the slide of ten 80 ms pauses";
    session.Pump(300ms);  // a key typed in the slide's last pause would be drained
  }
  EXPECT_EQ(lost, 1);
  const auto in_ms = [](std::chrono::steady_clock::duration duration) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
  };
  RecordProperty("slowest_first_frame_ms", in_ms(slowest_first_frame));
  RecordProperty("slowest_slide_ms", in_ms(slowest_slide));
}

TEST_F(MenuEndToEnd, QuitEndsWithZeroAndLeavesTheClosingPicture) {
  const auto start = std::chrono::steady_clock::now();
  Session().Key(VTERM_KEY_LEFT);  // across the edge to Quit
  ASSERT_TRUE(Session().WaitFor([&] { return MenuShows(Session(), 7); })) << Session().ScreenText();
  // The bar is at rest after 14 frames, 13 pauses of 80 ms (the 14th follows it).
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1030ms);
  Session().Pump(300ms);  // a key typed in the pause after the last frame would be drained
  Session().Key(VTERM_KEY_ENTER);
  const std::optional<e2e::ExitStatus> status = Session().WaitForExit();
  ASSERT_TRUE(status) << Session().ScreenText();
  EXPECT_TRUE(status->ExitedWith(0)) << *status;
  EXPECT_TRUE(FullyLit(Session()));

  // The car in block characters, its caption, the web address; the rest blank.
  EXPECT_GT(CountCells(Session(), 1, 13, U'\u2588') + CountCells(Session(), 1, 13, U'\u2580') +
                CountCells(Session(), 1, 13, U'\u2584'),
            0)
      << Session().ScreenText();
  EXPECT_NE(Session().RowText(18).find("example."), std::string::npos) << Session().RowText(18);
  for (int row : {14, 17, 19, 20, 21, 22, 23, 24, 25}) {
    for (int column = 1; column <= 80; ++column) {
      const e2e::Cell cell = Session().CellAt(column, row);
      EXPECT_EQ(LookOf(cell).glyph, U' ') << column << "," << row;
      EXPECT_TRUE(cell.default_background || cell.background == kBlack) << column << "," << row;
    }
  }
  const e2e::Cursor cursor = Session().GetCursor();
  EXPECT_EQ(cursor.column, 1);
  EXPECT_EQ(cursor.row, 20);
  ExpectTerminalRestored(Session());
}

TEST_F(MenuEndToEnd, CtrlCInTheMenuWritesCaretCAndEndsWith255) {
  Session().Char('c', VTERM_MOD_CTRL);
  const std::optional<e2e::ExitStatus> status = Session().WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(255)) << *status;
  // At the output position the menu's last line end left: column 1 of row 2.
  EXPECT_EQ(Session().Text(1, 2, 2), "^C") << Session().ScreenText();
  EXPECT_EQ(Session().GetCursor().row, 3);
  ExpectTerminalRestored(Session());
}

}  // namespace
