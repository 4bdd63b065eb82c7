#include "screens/show_image.hpp"

#include <cstring>

#include "console/console.hpp"

const std::uint8_t* CurrentImage = nullptr;

// Callers pass whole rows, at most 4000 bytes and never more than the image holds.
void ShowImage(const std::uint8_t* image, std::uint16_t byte_count) {
  std::memcpy(DisplayMemory(), image, byte_count);
  CurrentImage = image;
}
