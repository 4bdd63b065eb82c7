#pragma once
// The document viewer: shows and scrolls the five information pages.

#include <cstdint>

// The scroll length of the page about to be shown, set before each ViewDocument.
extern std::int16_t DocumentRows;

// Shows the page of menu item `item` (2 to 6) until Esc or Enter. Expects the
// palette faded out; returns with it faded out, the screen clear, the cursor shown.
void ViewDocument(std::uint16_t item);
