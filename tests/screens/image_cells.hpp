#pragma once
// Reading cells of the compiled screen images in tests. Columns and rows are 1-based.

#include <cstddef>
#include <cstdint>
#include <string>

inline std::size_t CellOffset(int column, int row) {
  return static_cast<std::size_t>((row - 1) * 160 + (column - 1) * 2);
}
inline std::uint8_t CharAt(const std::uint8_t* image, int column, int row) {
  return image[CellOffset(column, row)];
}
inline std::uint8_t AttributeAt(const std::uint8_t* image, int column, int row) {
  return image[CellOffset(column, row) + 1];
}
// The characters of columns first..last of a row.
inline std::string TextAt(const std::uint8_t* image, int first, int last, int row) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += static_cast<char>(CharAt(image, column, row));
  }
  return text;
}
inline bool BlankRow(const std::uint8_t* image, int row) {
  for (int column = 1; column <= 80; ++column) {
    if (CharAt(image, column, row) != 32 || AttributeAt(image, column, row) != 0x07) return false;
  }
  return true;
}
