#pragma once
// Which information page each menu item shows.

#include <array>
#include <cstdint>

#include "screens/screen_images.hpp"

struct DocumentPage {
  std::uint16_t item = 0;
  const std::uint8_t* image = nullptr;
};

inline constexpr std::array<DocumentPage, 5> kDocumentPages = {{
    {2, AreasPage},
    {3, RulesPage},
    {4, NewsPage},
    {5, ContactPage},
    {6, InternetPage},
}};

// The page image of menu item `item`; precondition: `item` is 2 to 6.
const std::uint8_t* DocumentPageImage(std::uint16_t item);
