#pragma once
// A length-prefixed string of at most 255 bytes, the program's one text type.

#include <array>
#include <cstdint>
#include <string_view>

struct ShortString {
  static constexpr int kCapacity = 255;

  std::uint8_t length = 0;
  std::array<std::uint8_t, kCapacity> chars{};

  // Appends one byte; a full string stays as it is.
  void Append(std::uint8_t ch) {
    if (length < kCapacity) chars[length++] = ch;
  }
  std::string_view View() const { return {reinterpret_cast<const char*>(chars.data()), length}; }
  static ShortString From(std::string_view text) {
    ShortString s;
    for (char ch : text)
      s.Append(static_cast<std::uint8_t>(ch));
    return s;
  }
  friend bool operator==(const ShortString& a, const ShortString& b) {
    return a.View() == b.View();
  }
};
