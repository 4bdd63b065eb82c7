#include "menu/highlight_slide.hpp"

#include <cstddef>
#include <cstdint>

#include "base/text_mode.hpp"
#include "console/console.hpp"
#include "menu/menu_labels.hpp"

namespace {

constexpr int kRowColumns = pc::kScreenColumns;
constexpr int kFramesBetweenNeighbours = 11;
constexpr int kFramesAcrossTheEdge = 14;
constexpr std::uint16_t kFramePauseMs = 80;
constexpr std::uint8_t kFullBlock = 219;

// Row 1 is a ring: column 81 is column 1 and column 0 is column 80.
int OnRing(int column) {
  if (column > kRowColumns) return column - kRowColumns;
  if (column < 1) return column + kRowColumns;
  return column;
}

bool CrossesTheEdge(MenuItem from, SlideDirection direction) {
  return direction == SlideDirection::kRight ? from == MenuItem::kQuit : from == MenuItem::kApply;
}

// True for the letters of `label`; its blanks and every other cell are lit as blocks.
bool IsLetterOf(const MenuLabel& label, int column) {
  const int offset = column - label.start_column;
  if (offset < 0 || offset >= kMenuLabelWidth) return false;
  return label.text[static_cast<std::size_t>(offset)] != ' ';
}

}  // namespace

void SlideHighlight(MenuItem from, SlideDirection direction) {
  const bool right = direction == SlideDirection::kRight;
  const MenuLabel& destination = LabelOf(right ? NextItem(from) : PreviousItem(from));
  const int start = LabelOf(from).start_column;
  const int frames =
      CrossesTheEdge(from, direction) ? kFramesAcrossTheEdge : kFramesBetweenNeighbours;
  // Right moves between neighbours have 10 pauses, not 11: the bar comes to
  // rest without one after its last frame.
  const bool pause_after_last = !right || CrossesTheEdge(from, direction);

  for (int frame = 1; frame <= frames; ++frame) {
    const int trailing = OnRing(right ? start + frame - 1 : start + 9 - frame);
    const int leading = OnRing(right ? start + 8 + frame : start - frame);

    SetNormalColours();
    PlaceCursor(trailing, kMenuRow);
    PutChar(static_cast<std::uint8_t>(RestingCharacter(trailing)));
    EndLine();

    PlaceCursor(leading, kMenuRow);
    if (IsLetterOf(destination, leading)) {
      SetHighlightColours();
      PutChar(static_cast<std::uint8_t>(RestingCharacter(leading)));
    } else {
      PutChar(kFullBlock);
    }
    EndLine();

    if (frame < frames || pause_after_last) Pause(kFramePauseMs);
  }
}
