#include "shell/run_choice.hpp"

#include <cstdint>

#include "application/application.hpp"
#include "base/image_catalogue.hpp"
#include "menu/menu_item.hpp"
#include "viewer/viewer.hpp"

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
      DocumentRows = DocumentPageOf(item).document_rows;
      ViewDocument(item);
      break;
    }
    case MenuItem::kQuit:
      break;
  }
}
