#pragma once
// One pass of the main loop past the menu: what the chosen item runs.

// Runs the item CurrentItem names to its end: the form for Apply, the page
// for items 2 to 6 (with that page's DocumentRows), nothing for Quit.
void RunChoice();
