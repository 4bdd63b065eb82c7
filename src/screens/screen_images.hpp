#pragma once
// The eleven screen images: text-mode pictures of whole rows, in the layout
// of DisplayMemory (160 bytes a row, each cell a code page 437 character then
// its attribute byte). Compiled from the sources in art/; the rows each holds
// are the catalogue's.

#include <cstddef>
#include <cstdint>

#include "base/image_catalogue.hpp"
#include "base/text_mode.hpp"

extern const std::uint8_t MenuImage[kMenuImageRows * pc::kScreenRowBytes];
extern const std::uint8_t FormImage1[kFormImageRows * pc::kScreenRowBytes];
extern const std::uint8_t FormImage2[kFormImageRows * pc::kScreenRowBytes];
extern const std::uint8_t FormImage3[kFormImageRows * pc::kScreenRowBytes];
extern const std::uint8_t ViewerHeaderImage[kViewerHeaderImageRows * pc::kScreenRowBytes];
extern const std::uint8_t AreasPage[kAreasPageRows * pc::kScreenRowBytes];
extern const std::uint8_t RulesPage[kRulesPageRows * pc::kScreenRowBytes];
extern const std::uint8_t NewsPage[kNewsPageRows * pc::kScreenRowBytes];
extern const std::uint8_t ContactPage[kContactPageRows * pc::kScreenRowBytes];
extern const std::uint8_t InternetPage[kInternetPageRows * pc::kScreenRowBytes];
extern const std::uint8_t ClosingImage[kClosingImageRows * pc::kScreenRowBytes];

// The cells of each image, indexed by ImageId.
extern const std::uint8_t* const kImageCells[kImageCount];

inline const std::uint8_t* ImageCells(ImageId image) {
  return kImageCells[static_cast<std::size_t>(image)];
}
