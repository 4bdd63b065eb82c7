#pragma once
// How to say it cheapest: pure choices between the ways of bringing the
// terminal's cursor to the next cell to draw, and of moving rows already on
// screen. Prices are the bytes FrameWriter spends.

#include <array>
#include <cstdint>
#include <optional>

#include "pc/machine.hpp"
#include "render/frame_writer.hpp"

namespace host::terminal {

// Where the terminal's next glyph goes. Row 0: not known. Column 81: the
// line is full (the terminal's pending wrap), which only an absolute move
// leaves safely.
struct CursorSpot {
  int row = 0;
  int column = 0;
  friend bool operator==(const CursorSpot&, const CursorSpot&) = default;
};

enum class MoveKind : std::uint8_t {
  kStay,      // already there
  kRedraw,    // send the unchanged cells between again
  kForward,   // CUF
  kColumn,    // CHA
  kAbsolute,  // CUP
};

struct Move {
  MoveKind kind;
  int bytes;
  friend bool operator==(const Move&, const Move&) = default;
};

// The most a redraw of the cells between may cost and still be chosen, or
// -1 when no redraw can take the cursor there (another row, backwards, from
// a full line). A caller adds up the cells' bytes only to this bound.
inline int RedrawLimit(CursorSpot from, CursorSpot to);

// The cheapest move from `from` to `to`, given what redrawing the cells
// between costs (more than RedrawLimit when it cannot be done). A redraw wins
// a tie: it also leaves the pen and the cursor exactly where they were.
inline Move CheapestMove(CursorSpot from, CursorSpot to, int redraw_bytes);

// How each wanted row stands to the rows on the terminal: the same as the
// row there, as the row one below (the page moved up), as the row one above.
struct RowMatch {
  bool same = false;
  bool as_below = false;
  bool as_above = false;
};

// Rows top..bottom (1-based) moved by `rows`: 1 up (SU), -1 down (SD).
struct ScrollMove {
  int top;
  int bottom;
  int rows;
  friend bool operator==(const ScrollMove&, const ScrollMove&) = default;
};

// Rows a scroll must save, at the least, to pay for the region and the
// scroll sequences (about 14 bytes).
constexpr int kRowsWorthAScroll = 2;

// The scroll by one row that saves most rows from being drawn again: the
// longest run of rows that are found one row away (and are not in place
// already) with the row coming in, so nothing outside the region moves.
// None when no run saves kRowsWorthAScroll rows.
std::optional<ScrollMove> FindScroll(const std::array<RowMatch, 25>& rows);

// Inline: the renderer asks for every cell it draws.
namespace move_plan_detail {

inline bool OnTheSameKnownRow(CursorSpot from, CursorSpot to) {
  return from.row == to.row && from.row >= 1 && from.column >= 1;
}

inline bool GoesForwardOnTheLine(CursorSpot from, CursorSpot to) {
  return OnTheSameKnownRow(from, to) && from.column <= pc::kScreenColumns &&
         to.column > from.column;
}

// The cheaper of CUF and CHA for a move forward on the row.
inline Move ForwardJump(CursorSpot from, CursorSpot to) {
  const int forward = CursorForwardBytes(to.column - from.column);
  const int column = CursorToColumnBytes(to.column);
  if (forward < column) return {MoveKind::kForward, forward};
  return {MoveKind::kColumn, column};
}

}  // namespace move_plan_detail

inline int RedrawLimit(CursorSpot from, CursorSpot to) {
  if (!move_plan_detail::GoesForwardOnTheLine(from, to)) return -1;
  return move_plan_detail::ForwardJump(from, to).bytes;
}

inline Move CheapestMove(CursorSpot from, CursorSpot to, int redraw_bytes) {
  if (from == to) return {MoveKind::kStay, 0};
  if (move_plan_detail::GoesForwardOnTheLine(from, to)) {
    const Move jump = move_plan_detail::ForwardJump(from, to);
    if (redraw_bytes <= jump.bytes) return {MoveKind::kRedraw, redraw_bytes};
    return jump;
  }
  if (move_plan_detail::OnTheSameKnownRow(from, to))
    return {MoveKind::kColumn, CursorToColumnBytes(to.column)};
  return {MoveKind::kAbsolute, CursorToBytes(to.row, to.column)};
}

}  // namespace host::terminal
