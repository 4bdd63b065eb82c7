#pragma once
// The menu bar: the menu picture with seven item labels on row 1, the key
// loop that moves the highlight, and the choice made with Enter.

#include <cstdint>

// The last key code the key loop read; 0 when the loop starts.
extern std::uint8_t LastKey;
// 1 when a key code has been read since the last move: one code read moves
// the highlight at most once.
extern std::uint16_t KeyFresh;

// Draws the menu while the screen is dark: hides the cursor, shows MenuImage,
// puts Apply's label at rest and CurrentItem's label highlighted.
void DrawMenu();

// Draws the menu, fades it in and moves the highlight until Enter. On return
// CurrentItem is the chosen item, the cursor is hidden, and the screen has
// faded out for items 1 to 6 and is still lit for Quit.
void RunMenu();

// Ends a move: KeyFresh := 0 and every pending key is discarded, so keys
// typed while the highlight slid are never acted on.
void DrainKeys();
