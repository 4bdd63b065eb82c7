#include "console/palette.hpp"

#include "console/console.hpp"
#include "pc/dac.hpp"
#include "pc/services.hpp"

std::array<pc::DacColour, 64> SavedPalette{};
std::uint8_t Brightness = 63;

namespace {
constexpr std::uint16_t kFadeStepMs = 12;

std::uint8_t Scale(std::uint8_t component, std::uint8_t level) {
  const std::uint16_t product = static_cast<std::uint16_t>(level * component);  // at most 63 * 63
  return static_cast<std::uint8_t>(product / 63);
}
}  // namespace

pc::DacColour ReadDacEntry(std::uint8_t index) {
  pc::PortOut(pc::kDacReadIndexPort, index);
  pc::DacColour entry;
  entry.red = pc::PortIn(pc::kDacDataPort);
  entry.green = pc::PortIn(pc::kDacDataPort);
  entry.blue = pc::PortIn(pc::kDacDataPort);
  return entry;
}

void WriteDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  pc::PortOut(pc::kDacWriteIndexPort, index);
  pc::PortOut(pc::kDacDataPort, red);
  pc::PortOut(pc::kDacDataPort, green);
  pc::PortOut(pc::kDacDataPort, blue);
}

void SetBrightness(std::uint8_t level) {
  for (std::uint8_t index = 0; index < 64; ++index) {
    const pc::DacColour& saved = SavedPalette[index];
    WriteDacEntry(index, Scale(saved.red, level), Scale(saved.green, level),
                  Scale(saved.blue, level));
  }
}

void FadeOut() {
  for (Brightness = 0; Brightness < 64; ++Brightness) {
    SavedPalette[Brightness] = ReadDacEntry(Brightness);
  }
  for (int level = 63; level >= 0; --level) {
    Brightness = static_cast<std::uint8_t>(level);
    SetBrightness(Brightness);
    Pause(kFadeStepMs);
  }
}

void FadeIn() {
  for (int level = 0; level <= 63; ++level) {
    Brightness = static_cast<std::uint8_t>(level);
    SetBrightness(Brightness);
    Pause(kFadeStepMs);
  }
}
