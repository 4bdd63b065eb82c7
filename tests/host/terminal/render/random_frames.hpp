#pragma once
// Pieces of the random runs the renderer is checked against.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

#include "pc/machine.hpp"

namespace host::terminal::testing {

// Moves part of the screen up or down by a row, as a viewer step moves it.
inline void MoveRowsByOne(pc::Machine& machine, std::mt19937& random) {
  const int top = static_cast<int>(random() % 20) + 1;
  const int bottom = top + static_cast<int>(random() % static_cast<unsigned>(25 - top)) + 1;
  std::uint8_t* memory = machine.VideoMemory();
  const std::size_t row_bytes = pc::kScreenColumns * 2;
  const std::size_t start = static_cast<std::size_t>(top - 1) * row_bytes;
  const std::size_t length = static_cast<std::size_t>(bottom - top) * row_bytes;
  if (random() % 2 == 0) {
    std::memmove(memory + start, memory + start + row_bytes, length);
  } else {
    std::memmove(memory + start + row_bytes, memory + start, length);
  }
}

}  // namespace host::terminal::testing
