#pragma once
// The catalogue of the eleven screen images as plain data: each image's name,
// how many rows it holds and how far any code reads it, and which page each
// information item of the menu shows. The picture compiler checks the sources
// against it; the program and the tests read it. Rows are counted from 1.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text_mode.hpp"

// In catalogue order: the menu, the three form pages, the viewer's header,
// the five information pages of menu items 2 to 6, the closing picture.
enum class ImageId : std::uint8_t {
  kMenuImage,
  kFormImage1,
  kFormImage2,
  kFormImage3,
  kViewerHeaderImage,
  kAreasPage,
  kRulesPage,
  kNewsPage,
  kContactPage,
  kInternetPage,
  kClosingImage,
};
constexpr int kImageCount = 11;

// Rows held by each image.
constexpr int kMenuImageRows = 100;
constexpr int kFormImageRows = 25;
constexpr int kViewerHeaderImageRows = 25;
constexpr int kAreasPageRows = 100;
constexpr int kRulesPageRows = 100;
constexpr int kNewsPageRows = 50;
constexpr int kContactPageRows = 100;
constexpr int kInternetPageRows = 100;
constexpr int kClosingImageRows = 100;

// The information page of a menu item: the image it shows and how many of
// its rows the viewer scrolls through (its DocumentRows). A page's text ends
// four rows before its document rows, so at the largest TopRow the last text
// row stands on screen row 25.
struct DocumentPage {
  std::uint16_t item = 0;
  ImageId image = ImageId::kAreasPage;
  std::int16_t document_rows = 0;
};

inline constexpr std::array<DocumentPage, 5> kDocumentPages = {{
    {2, ImageId::kAreasPage, 34},
    {3, ImageId::kRulesPage, 32},
    {4, ImageId::kNewsPage, 48},
    {5, ImageId::kContactPage, 27},
    {6, ImageId::kInternetPage, 48},
}};

// The page of menu item `item`; precondition: `item` is 2 to 6.
constexpr const DocumentPage& DocumentPageOf(std::uint16_t item) {
  return kDocumentPages[static_cast<std::size_t>(item - kDocumentPages.front().item)];
}

// The document rows of the page showing `image`; precondition: it is a page.
constexpr int DocumentRowsOf(ImageId image) {
  for (const DocumentPage& page : kDocumentPages) {
    if (page.image == image) return page.document_rows;
  }
  return 0;
}

struct ImageFacts {
  std::string_view name;
  int rows_held = 0;
  int rows_read = 0;  // no code reads past this row
};

inline constexpr std::array<ImageFacts, kImageCount> kImageCatalogue = {{
    {"MenuImage", kMenuImageRows, pc::kScreenRows},
    {"FormImage1", kFormImageRows, pc::kScreenRows},
    {"FormImage2", kFormImageRows, pc::kScreenRows},
    {"FormImage3", kFormImageRows, pc::kScreenRows},
    {"ViewerHeaderImage", kViewerHeaderImageRows, 16},  // rows 6-16 are covered at once
    {"AreasPage", kAreasPageRows, DocumentRowsOf(ImageId::kAreasPage)},
    {"RulesPage", kRulesPageRows, DocumentRowsOf(ImageId::kRulesPage)},
    {"NewsPage", kNewsPageRows, DocumentRowsOf(ImageId::kNewsPage)},
    {"ContactPage", kContactPageRows, DocumentRowsOf(ImageId::kContactPage)},
    {"InternetPage", kInternetPageRows, DocumentRowsOf(ImageId::kInternetPage)},
    {"ClosingImage", kClosingImageRows, 20},
}};

constexpr const ImageFacts& FactsOf(ImageId image) {
  return kImageCatalogue[static_cast<std::size_t>(image)];
}

// The bytes of `image` that are ever shown: its rows read, whole.
constexpr std::uint16_t BytesRead(ImageId image) {
  return static_cast<std::uint16_t>(FactsOf(image).rows_read * pc::kScreenRowBytes);
}

// The catalogue entry named `name`, or nullptr.
constexpr const ImageFacts* FindImageFacts(std::string_view name) {
  for (const ImageFacts& facts : kImageCatalogue) {
    if (facts.name == name) return &facts;
  }
  return nullptr;
}
