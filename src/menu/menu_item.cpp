#include "menu/menu_item.hpp"

MenuItem CurrentItem = MenuItem::kApply;

MenuItem NextItem(MenuItem item) {
  return item == MenuItem::kQuit ? MenuItem::kApply
                                 : static_cast<MenuItem>(static_cast<std::uint16_t>(item) + 1);
}

MenuItem PreviousItem(MenuItem item) {
  return item == MenuItem::kApply ? MenuItem::kQuit
                                  : static_cast<MenuItem>(static_cast<std::uint16_t>(item) - 1);
}
