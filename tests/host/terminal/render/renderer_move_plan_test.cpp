// The renderer's pricing of cursor moves, and the writer's sequences: the
// price of a move is exactly the bytes the writer spends on it.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "render/frame_writer.hpp"
#include "render/move_plan.hpp"

namespace host::terminal {
namespace {

constexpr int kNoRedraw = 1000;

}  // namespace

void PrintTo(const ScrollMove& scroll, std::ostream* out) {
  *out << "rows " << scroll.top << "-" << scroll.bottom << " by " << scroll.rows;
}

void PrintTo(const Move& move, std::ostream* out) {
  constexpr const char* kNames[] = {"stay", "redraw", "CUF", "CHA", "CUP"};
  *out << kNames[static_cast<int>(move.kind)] << " of " << move.bytes << " bytes";
}

namespace {

TEST(MovePlanTest, CheapestMove) {
  struct Case {
    const char* name;
    CursorSpot from, to;
    int redraw_bytes;
    Move expected;
  };
  const Case cases[] = {
      {"already there", {5, 10}, {5, 10}, kNoRedraw, {MoveKind::kStay, 0}},
      {"next cell along is no move", {5, 10}, {5, 10}, 0, {MoveKind::kStay, 0}},
      {"one cell forward: CUF without a count",
       {5, 10},
       {5, 11},
       kNoRedraw,
       {MoveKind::kForward, 3}},
      {"one cell redrawn beats CUF", {5, 10}, {5, 11}, 1, {MoveKind::kRedraw, 1}},
      {"a redraw wins a tie", {5, 10}, {5, 11}, 3, {MoveKind::kRedraw, 3}},
      {"a dearer redraw loses", {5, 10}, {5, 11}, 4, {MoveKind::kForward, 3}},
      {"CUF with a count", {5, 10}, {5, 19}, kNoRedraw, {MoveKind::kForward, 4}},
      {"CUF and CHA of one length: CHA", {5, 10}, {5, 30}, kNoRedraw, {MoveKind::kColumn, 5}},
      {"CHA to column 1 costs 3", {5, 40}, {5, 1}, kNoRedraw, {MoveKind::kColumn, 3}},
      {"CHA backwards", {5, 40}, {5, 12}, kNoRedraw, {MoveKind::kColumn, 5}},
      {"across the row: CHA", {5, 1}, {5, 80}, kNoRedraw, {MoveKind::kColumn, 5}},
      {"from a full line only CHA", {5, 81}, {5, 12}, kNoRedraw, {MoveKind::kColumn, 5}},
      {"no redraw from a full line", {5, 81}, {5, 82}, 0, {MoveKind::kColumn, 5}},
      {"another row: CUP", {5, 10}, {6, 10}, kNoRedraw, {MoveKind::kAbsolute, 7}},
      {"CUP home is 3 bytes", {5, 10}, {1, 1}, kNoRedraw, {MoveKind::kAbsolute, 3}},
      {"CUP row 1 leaves the row out", {5, 10}, {1, 80}, kNoRedraw, {MoveKind::kAbsolute, 6}},
      {"CUP column 1 leaves the column out", {5, 10}, {25, 1}, kNoRedraw, {MoveKind::kAbsolute, 5}},
      {"unknown position: CUP", {0, 0}, {5, 11}, 0, {MoveKind::kAbsolute, 7}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(CheapestMove(test.from, test.to, test.redraw_bytes), test.expected) << test.name;
  }
}

TEST(MovePlanTest, RedrawIsBoundedByTheJumpItReplaces) {
  EXPECT_EQ(RedrawLimit({5, 10}, {5, 11}), 3);
  EXPECT_EQ(RedrawLimit({5, 10}, {5, 30}), 5);
  EXPECT_EQ(RedrawLimit({5, 1}, {5, 80}), 5);
  EXPECT_EQ(RedrawLimit({5, 10}, {5, 9}), -1);
  EXPECT_EQ(RedrawLimit({5, 10}, {6, 11}), -1);
  EXPECT_EQ(RedrawLimit({5, 81}, {5, 82}), -1);
  EXPECT_EQ(RedrawLimit({0, 0}, {1, 1}), -1);
}

// Every price is what the writer spends, at every position on the screen.
TEST(MovePlanTest, PricesAreTheBytesWritten) {
  char buffer[64];
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      FrameWriter out(buffer);
      out.CursorTo(row, column);
      ASSERT_EQ(out.End() - buffer, CursorToBytes(row, column)) << row << "," << column;
    }
  }
  for (int value = 1; value <= 80; ++value) {
    FrameWriter column(buffer);
    column.CursorToColumn(value);
    ASSERT_EQ(column.End() - buffer, CursorToColumnBytes(value)) << value;
    FrameWriter forward(buffer);
    forward.CursorForward(value);
    ASSERT_EQ(forward.End() - buffer, CursorForwardBytes(value)) << value;
  }
}

// Rows described as a string of 25 letters: 's' in place, 'b' as the row
// below was, 'a' as the row above was, 'x' new, 'e' every way (a row alike
// to both neighbours, such as a blank row among blanks).
std::array<RowMatch, 25> Rows(std::string_view rows) {
  std::array<RowMatch, 25> matches{};
  for (std::size_t row = 0; row < 25; ++row) {
    const char match = rows[row];
    matches[row] = {match == 's' || match == 'e', match == 'b' || match == 'e',
                    match == 'a' || match == 'e'};
  }
  return matches;
}

TEST(MovePlanTest, FindScroll) {
  struct Case {
    const char* name;
    const char* rows;
    std::optional<ScrollMove> expected;
  };
  const Case cases[] = {
      {"nothing moved", "sssssssssssssssssssssssss", std::nullopt},
      {"a viewer line down the page", "sssssbbbbbbbbbbbbbbbbbbbx", ScrollMove{6, 25, 1}},
      {"a viewer line up the page", "sssssxaaaaaaaaaaaaaaaaaaa", ScrollMove{6, 25, -1}},
      {"the top row never scrolls out", "bbbbbbbbbbbbbbbbbbbbbbbbx", ScrollMove{2, 25, 1}},
      {"the whole screen down", "xaaaaaaaaaaaaaaaaaaaaaaaa", ScrollMove{1, 25, -1}},
      {"one row moved is not worth it", "ssssssssssbxsssssssssssss", std::nullopt},
      {"two rows moved are", "sssssssssbbxsssssssssssss", ScrollMove{10, 12, 1}},
      {"the longer of two runs", "sbbbxssssbbbbbbxsssssssss", ScrollMove{10, 16, 1}},
      {"rows in place already save nothing", "eeeeeeeeeeeeeeeeeeeeeeeee", std::nullopt},
      {"blank rows ride along", "sssssbbbeeeeeebbbbbbbbbbx", ScrollMove{6, 25, 1}},
      {"down when that saves more", "sbbxaaaaaasssssssssssssss", ScrollMove{4, 10, -1}},
      {"a run cut by a changed row", "sbbbbxbbbbbbbbbbbbbbbbbbx", ScrollMove{7, 25, 1}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(FindScroll(Rows(test.rows)), test.expected) << test.name;
  }
}

TEST(FrameWriterTest, Sequences) {
  char buffer[128];
  const auto written = [&buffer](auto write) {
    FrameWriter out(buffer);
    write(out);
    return std::string(buffer, out.End());
  };
  EXPECT_EQ(written([](FrameWriter& out) { out.CursorTo(1, 1); }), "\x1b[H");
  EXPECT_EQ(written([](FrameWriter& out) { out.CursorTo(25, 80); }), "\x1b[25;80H");
  EXPECT_EQ(written([](FrameWriter& out) { out.CursorTo(1, 7); }), "\x1b[;7H");
  EXPECT_EQ(written([](FrameWriter& out) { out.CursorTo(12, 1); }), "\x1b[12H");
  EXPECT_EQ(written([](FrameWriter& out) { out.CursorToColumn(1); }), "\x1b[G");
  EXPECT_EQ(written([](FrameWriter& out) { out.CursorForward(12); }), "\x1b[12C");
  EXPECT_EQ(written([](FrameWriter& out) { out.ScrollRegion(6, 25); }), "\x1b[6;25r");
  EXPECT_EQ(written([](FrameWriter& out) { out.Scroll(1); }), "\x1b[S");
  EXPECT_EQ(written([](FrameWriter& out) { out.Scroll(-3); }), "\x1b[3T");
  EXPECT_EQ(written([](FrameWriter& out) { out.Number(1234); }), "1234");
  EXPECT_EQ(written([](FrameWriter& out) {
              out.BeginPalette();
              out.PaletteEntry(3, 0xAA5500);
              out.PaletteEntry(15, 0x0A0B0C);
              out.EndString();
            }),
            "\x1b]4;3;rgb:aa/55/00;15;rgb:0a/0b/0c\x1b\\");
  EXPECT_EQ(written([](FrameWriter& out) {
              out.BeginPalette();
              out.PaletteEntry(0, 0xFFFFFF);
              out.EndString();
            }),
            "\x1b]4;0;rgb:ff/ff/ff\x1b\\");
}

}  // namespace
}  // namespace host::terminal
