#pragma once
// The VGA digital-to-analogue converter: 256 colour entries of three 6-bit
// components behind the ports 0x3C7 (read index), 0x3C8 (write index) and
// 0x3C9 (data). Modelled as the hardware behaves: writing either index port
// restarts the component counter at red; after the third component (blue) the
// index of that direction moves on by one; data written is masked to 6 bits.

#include <array>
#include <cstdint>

namespace pc {

struct DacColour {
  std::uint8_t red = 0, green = 0, blue = 0;  // 0..63 each
  friend bool operator==(const DacColour&, const DacColour&) = default;
};

constexpr std::uint16_t kDacReadIndexPort = 0x3C7;
constexpr std::uint16_t kDacWriteIndexPort = 0x3C8;
constexpr std::uint16_t kDacDataPort = 0x3C9;

class Dac {
 public:
  Dac();  // the video BIOS's power-on palette

  void WriteReadIndex(std::uint8_t index);
  void WriteWriteIndex(std::uint8_t index);
  void WriteData(std::uint8_t value);
  std::uint8_t ReadData();
  std::uint8_t WriteIndex() const { return write_index_; }       // as read back from 0x3C8
  std::uint8_t State() const { return reading_ ? 0x03 : 0x00; }  // as read back from 0x3C7

  const DacColour& Entry(std::uint8_t index) const { return entries_[index]; }
  const std::array<DacColour, 256>& Entries() const { return entries_; }

 private:
  std::array<DacColour, 256> entries_{};
  std::uint8_t read_index_ = 0;
  std::uint8_t write_index_ = 0;
  std::uint8_t component_ = 0;  // 0 red, 1 green, 2 blue
  bool reading_ = false;
};

// A 6-bit DAC component as an 8-bit intensity: 0 stays 0 and 63 becomes 255.
constexpr std::uint8_t EightBitComponent(std::uint8_t component) {
  return static_cast<std::uint8_t>((component << 2) | (component >> 4));
}

// The standard 64-colour table the video BIOS loads into entries 0-63.
DacColour DefaultPaletteEntry(std::uint8_t index);

// The attribute controller's default map from the 16 text colours to DAC entries.
constexpr std::array<std::uint8_t, 16> kDefaultAttributeMap = {0,  1,  2,  3,  4,  5,  20, 7,
                                                               56, 57, 58, 59, 60, 61, 62, 63};

}  // namespace pc
