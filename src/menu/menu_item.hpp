#pragma once
// The seven items of the menu bar and the one that is highlighted.

#include <cstdint>

enum class MenuItem : std::uint16_t {
  kApply = 1,
  kAreas = 2,
  kRules = 3,
  kNews = 4,
  kContact = 5,
  kInternet = 6,
  kQuit = 7,
};

// The highlighted item, and once RunMenu returns the chosen one. Set to Apply
// at start-up and changed afterwards only by RunMenu.
extern MenuItem CurrentItem;

// The neighbours along the bar, wrapping between Quit and Apply.
MenuItem NextItem(MenuItem item);
MenuItem PreviousItem(MenuItem item);
