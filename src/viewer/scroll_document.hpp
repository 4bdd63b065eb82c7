#pragma once
// What one key does to the viewer's scroll position.

#include <cstdint>

// Applies key code `key` to the row number `top` of a page of DocumentRows
// rows: Up, Down, Page Up, Page Down, Home and End (72, 80, 73, 81, 71, 79,
// whether typed as extended keys or as the letters H, P, I, Q, G, O). Any
// other code leaves `top` as it is. Sums and comparisons are signed 16-bit.
void ScrollDocument(std::int16_t& top, std::uint8_t key);
