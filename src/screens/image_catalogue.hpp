#pragma once
// The catalogue of the eleven screen images: how many rows each holds and how
// far any code reads it. The picture compiler checks the sources against it;
// tests and the viewer look images up in it. Rows are counted from 1.

#include <array>
#include <cstdint>
#include <string_view>

#include "screens/screen_images.hpp"

struct ImageFacts {
  std::string_view name;
  int rows_held = 0;
  int rows_read = 0;  // no code reads past this row
};

constexpr int kImageCount = 11;

// In this order: the menu, the three form pages, the viewer's header, the five
// information pages of menu items 2 to 6, the closing picture.
inline constexpr std::array<ImageFacts, kImageCount> kImageCatalogue = {{
    {"MenuImage", kMenuImageRows, 25},
    {"FormImage1", kFormImageRows, 25},
    {"FormImage2", kFormImageRows, 25},
    {"FormImage3", kFormImageRows, 25},
    {"ViewerHeaderImage", kViewerHeaderImageRows, 16},
    {"AreasPage", kAreasPageRows, 34},
    {"RulesPage", kRulesPageRows, 32},
    {"NewsPage", kNewsPageRows, 48},
    {"ContactPage", kContactPageRows, 27},
    {"InternetPage", kInternetPageRows, 48},
    {"ClosingImage", kClosingImageRows, 20},
}};

// The catalogue entry named `name`, or nullptr.
constexpr const ImageFacts* FindImageFacts(std::string_view name) {
  for (const ImageFacts& facts : kImageCatalogue) {
    if (facts.name == name) return &facts;
  }
  return nullptr;
}

// The cells of each image, in the catalogue's order (defined with the images).
extern const std::uint8_t* const kImageCells[kImageCount];
