#pragma once
// Palette fades on the VGA DAC, and the text cursor's shape.

#include <array>
#include <cstdint>

struct DacEntry {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const DacEntry&, const DacEntry&) = default;
};

// The palette as the last FadeOut captured it, entries 0..63.
extern std::array<DacEntry, 64> SavedPalette;
// The fade level last applied, 0..63.
extern std::uint8_t Brightness;

DacEntry ReadDacEntry(std::uint8_t index);
void WriteDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void SetBrightness(std::uint8_t level);
void FadeOut();
void FadeIn();

void ShowCursor();
void HideCursor();
