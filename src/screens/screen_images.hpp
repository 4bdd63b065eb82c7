#pragma once
// The eleven screen images: text-mode pictures of whole rows, 80 cells a row,
// each cell a code page 437 character then its attribute byte (160 bytes a
// row), in the layout of DisplayMemory. Compiled from the sources in art/.

#include <cstdint>

constexpr int kImageRowBytes = 160;

// Rows held by each image, as the catalogue fixes them.
constexpr int kMenuImageRows = 100;
constexpr int kFormImageRows = 25;
constexpr int kViewerHeaderImageRows = 25;
constexpr int kAreasPageRows = 100;
constexpr int kRulesPageRows = 100;
constexpr int kNewsPageRows = 50;
constexpr int kContactPageRows = 100;
constexpr int kInternetPageRows = 100;
constexpr int kClosingImageRows = 100;

extern const std::uint8_t MenuImage[kMenuImageRows * kImageRowBytes];
extern const std::uint8_t FormImage1[kFormImageRows * kImageRowBytes];
extern const std::uint8_t FormImage2[kFormImageRows * kImageRowBytes];
extern const std::uint8_t FormImage3[kFormImageRows * kImageRowBytes];
extern const std::uint8_t ViewerHeaderImage[kViewerHeaderImageRows * kImageRowBytes];
extern const std::uint8_t AreasPage[kAreasPageRows * kImageRowBytes];
extern const std::uint8_t RulesPage[kRulesPageRows * kImageRowBytes];
extern const std::uint8_t NewsPage[kNewsPageRows * kImageRowBytes];
extern const std::uint8_t ContactPage[kContactPageRows * kImageRowBytes];
extern const std::uint8_t InternetPage[kInternetPageRows * kImageRowBytes];
extern const std::uint8_t ClosingImage[kClosingImageRows * kImageRowBytes];
