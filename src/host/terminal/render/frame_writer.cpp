#include "render/frame_writer.hpp"

namespace host::terminal {

void FrameWriter::Number(unsigned value) {
  if (value >= 100) {
    if (value >= 1000) Number(value / 1000);
    Put(static_cast<char>('0' + value / 100 % 10));
  }
  if (value >= 10) Put(static_cast<char>('0' + value / 10 % 10));
  Put(static_cast<char>('0' + value % 10));
}

void FrameWriter::Hex2(unsigned value) {
  constexpr char kDigits[] = "0123456789abcdef";
  Put(kDigits[(value >> 4) & 0xF]);
  Put(kDigits[value & 0xF]);
}

void FrameWriter::CursorTo(int row, int column) {
  Append(sequences::kCsi);
  if (row != 1) Number(static_cast<unsigned>(row));
  if (column != 1) {
    Put(';');
    Number(static_cast<unsigned>(column));
  }
  Put(sequences::kCursorPosition);
}

void FrameWriter::CursorToColumn(int column) {
  Append(sequences::kCsi);
  if (column != 1) Number(static_cast<unsigned>(column));
  Put(sequences::kCursorColumn);
}

void FrameWriter::CursorForward(int count) {
  Append(sequences::kCsi);
  if (count != 1) Number(static_cast<unsigned>(count));
  Put(sequences::kCursorForward);
}

void FrameWriter::ScrollRegion(int top, int bottom) {
  Append(sequences::kCsi);
  Number(static_cast<unsigned>(top));
  Put(';');
  Number(static_cast<unsigned>(bottom));
  Put(sequences::kSetScrollRegion);
}

void FrameWriter::Scroll(int rows) {
  const unsigned count = static_cast<unsigned>(rows < 0 ? -rows : rows);
  Append(sequences::kCsi);
  if (count != 1) Number(count);
  Put(rows > 0 ? sequences::kScrollUp : sequences::kScrollDown);
}

void FrameWriter::PaletteEntry(int index, std::uint32_t rgb) {
  Put(';');
  Number(static_cast<unsigned>(index));
  Append(";rgb:");
  Hex2(rgb >> 16);
  Put('/');
  Hex2(rgb >> 8);
  Put('/');
  Hex2(rgb);
}

}  // namespace host::terminal
