#pragma once
// The document viewer: shows and scrolls the five information pages.

#include <cstdint>

// The scroll length of the page about to be shown, set before each ViewDocument.
// Invariant: at least 24, and no more than the rows the page's image holds.
extern std::int16_t DocumentRows;

// The page row (from 0) that stands on screen row 6. 0 on every entry; stays
// within 0..DocumentRows - 24 while the page is shown.
extern std::int16_t TopRow;

// The key code the viewer read last.
extern std::uint8_t ViewerKey;

// Shows the page of menu item `item` (2 to 6) until Esc or Enter. Expects the
// palette faded out; returns with it faded out, the screen clear, the cursor shown.
void ViewDocument(std::uint16_t item);
