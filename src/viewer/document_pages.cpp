#include "viewer/document_pages.hpp"

#include "base/image_catalogue.hpp"
#include "screens/screen_images.hpp"

const std::uint8_t* DocumentPageImage(std::uint16_t item) {
  return ImageCells(DocumentPageOf(item).image);
}
