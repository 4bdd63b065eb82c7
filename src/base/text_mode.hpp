#pragma once
// The colour adapter's text mode 3, as the BIOS sets it up: 80 x 25 cells,
// each a character byte then an attribute byte, rows one after the other.
// Positions the program names are 1-based: column 1..80, row 1..25.

#include <cstddef>

namespace pc {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kCellBytes = 2;
constexpr int kScreenRowBytes = kScreenColumns * kCellBytes;                           // 160
constexpr std::size_t kVisiblePageBytes = std::size_t{kScreenRows} * kScreenRowBytes;  // 4000

}  // namespace pc
