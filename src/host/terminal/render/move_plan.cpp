#include "render/move_plan.hpp"

namespace host::terminal {
namespace {

struct Run {
  int first = 0;  // 1-based; 0: none
  int last = 0;
  int saved = 0;  // rows of the run not in place already
};

// The run of consecutive rows for which `moved` holds that saves most.
template <typename Moved>
Run BestRun(const std::array<RowMatch, 25>& rows, int first_row, int last_row, Moved moved) {
  Run best, current;
  for (int row = first_row; row <= last_row; ++row) {
    const RowMatch& match = rows[static_cast<std::size_t>(row - 1)];
    if (!moved(match)) {
      current = {};
      continue;
    }
    if (current.first == 0) current.first = row;
    current.last = row;
    if (!match.same) ++current.saved;
    if (current.saved > best.saved) best = current;
  }
  return best;
}

}  // namespace

std::optional<ScrollMove> FindScroll(const std::array<RowMatch, 25>& rows) {
  // Up: row r shows what row r + 1 showed, and the row below the run comes
  // in. Row 1 never scrolls out, where it could reach the terminal's
  // scrollback.
  const Run up = BestRun(rows, 2, 24, [](const RowMatch& match) { return match.as_below; });
  // Down: row r shows what row r - 1 showed, and the row above the run comes in.
  const Run down = BestRun(rows, 2, 25, [](const RowMatch& match) { return match.as_above; });
  if (up.saved >= down.saved && up.saved >= kRowsWorthAScroll) {
    return ScrollMove{up.first, up.last + 1, 1};
  }
  if (down.saved >= kRowsWorthAScroll) return ScrollMove{down.first - 1, down.last, -1};
  return std::nullopt;
}

}  // namespace host::terminal
