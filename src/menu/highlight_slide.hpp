#pragma once
// The highlight bar sliding one cell at a time along row 1 from an item's
// label to its neighbour's.

#include "menu/menu_item.hpp"

enum class SlideDirection { kRight, kLeft };

// Expects row 1 to show the bar at rest on `from`; leaves it at rest on the
// neighbour in `direction` (Apply after Quit, Quit before Apply) with `from`'s
// label back in normal colours. Reads no keys and leaves CurrentItem alone.
void SlideHighlight(MenuItem from, SlideDirection direction);
