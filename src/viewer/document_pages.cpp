#include "viewer/document_pages.hpp"

#include <cstddef>

const std::uint8_t* DocumentPageImage(std::uint16_t item) {
  return kDocumentPages[static_cast<std::size_t>(item - kDocumentPages.front().item)].image;
}
