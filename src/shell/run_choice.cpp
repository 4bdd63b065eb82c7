#include <array>
#include <cstddef>
#include <cstdint>

#include "application/application.hpp"
#include "menu/menu_item.hpp"
#include "shell/program.hpp"
#include "viewer/viewer.hpp"

namespace {

// How far each information page scrolls, by menu item 2 to 6.
constexpr std::array<std::int16_t, 5> kDocumentRowsOfPage = {34, 32, 48, 27, 48};

}  // namespace

void RunChoice() {
  switch (CurrentItem) {
    case MenuItem::kApply:
      RunApplication();
      break;
    case MenuItem::kAreas:
    case MenuItem::kRules:
    case MenuItem::kNews:
    case MenuItem::kContact:
    case MenuItem::kInternet: {
      const auto item = static_cast<std::uint16_t>(CurrentItem);
      // Set anew for every page, so no page sees the length of the one before.
      DocumentRows = kDocumentRowsOfPage[static_cast<std::size_t>(item) - 2];
      ViewDocument(item);
      break;
    }
    case MenuItem::kQuit:
      break;
  }
}
