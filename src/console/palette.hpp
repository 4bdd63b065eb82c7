#pragma once
// Palette fades on the VGA DAC.

#include <array>
#include <cstdint>

#include "pc/dac.hpp"

// The palette as the last FadeOut captured it, entries 0..63.
extern std::array<pc::DacColour, 64> SavedPalette;
// The fade level last applied, 0..63.
extern std::uint8_t Brightness;

pc::DacColour ReadDacEntry(std::uint8_t index);
void WriteDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void SetBrightness(std::uint8_t level);
void FadeOut();
void FadeIn();
