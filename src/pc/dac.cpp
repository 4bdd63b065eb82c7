#include "pc/dac.hpp"

namespace pc {

DacColour DefaultPaletteEntry(std::uint8_t index) {
  // Bits 2,1,0 are the strong red, green, blue (0x2A); bits 5,4,3 the weak ones (0x15).
  auto component = [index](int strong_bit, int weak_bit) {
    return static_cast<std::uint8_t>(((index >> strong_bit) & 1) * 0x2A +
                                     ((index >> weak_bit) & 1) * 0x15);
  };
  return DacColour{component(2, 5), component(1, 4), component(0, 3)};
}

Dac::Dac() {
  for (int index = 0; index < 64; ++index) {
    entries_[static_cast<std::size_t>(index)] =
        DefaultPaletteEntry(static_cast<std::uint8_t>(index));
  }
}

void Dac::WriteReadIndex(std::uint8_t index) {
  read_index_ = index;
  component_ = 0;
  reading_ = true;
}

void Dac::WriteWriteIndex(std::uint8_t index) {
  write_index_ = index;
  component_ = 0;
  reading_ = false;
}

void Dac::WriteData(std::uint8_t value) {
  DacColour& entry = entries_[write_index_];
  std::uint8_t masked = value & 0x3F;
  if (component_ == 0) entry.red = masked;
  if (component_ == 1) entry.green = masked;
  if (component_ == 2) entry.blue = masked;
  if (++component_ == 3) {
    component_ = 0;
    ++write_index_;
  }
}

std::uint8_t Dac::ReadData() {
  const DacColour& entry = entries_[read_index_];
  std::uint8_t value = component_ == 0 ? entry.red : component_ == 1 ? entry.green : entry.blue;
  if (++component_ == 3) {
    component_ = 0;
    ++read_index_;
  }
  return value;
}

}  // namespace pc
