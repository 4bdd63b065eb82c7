#pragma once
// Which information page each menu item shows, as the catalogue's page table says.

#include <cstdint>

// The page image of menu item `item`; precondition: `item` is 2 to 6.
const std::uint8_t* DocumentPageImage(std::uint16_t item);
