#pragma once
// Putting a screen image on the screen.

#include <cstdint>

// The start of the image most recently shown; the viewer points it at its page.
extern const std::uint8_t* CurrentImage;

// Copies the first `byte_count` bytes of `image` to the start of DisplayMemory
// in one block copy and makes it CurrentImage. Nothing else is touched.
void ShowImage(const std::uint8_t* image, std::uint16_t byte_count);
