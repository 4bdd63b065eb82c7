#pragma once
// Test support: strings of raw bytes, made and counted.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace test_support {

// The bytes `values` give, NULs and 255s among them, which a C string
// would cut or a literal would spell unreadably.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values)
    bytes.push_back(static_cast<char>(value));
  return bytes;
}

// How many times `part` stands in `text`, overlaps counted.
inline std::size_t Occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

}  // namespace test_support
