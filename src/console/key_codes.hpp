#pragma once
// The key codes with a meaning, as GetKey delivers them: the character of a
// plain key, or, after a 0, the scan code of an extended key. A typed
// character with the same code acts the same way (capital M is Right).

#include <cstdint>

constexpr std::uint8_t kBackspaceKey = 8;
constexpr std::uint8_t kEnterKey = 13;
constexpr std::uint8_t kEscKey = 27;

constexpr std::uint8_t kHomeKey = 71;
constexpr std::uint8_t kUpKey = 72;
constexpr std::uint8_t kPageUpKey = 73;
constexpr std::uint8_t kLeftKey = 75;
constexpr std::uint8_t kRightKey = 77;
constexpr std::uint8_t kEndKey = 79;
constexpr std::uint8_t kDownKey = 80;
constexpr std::uint8_t kPageDownKey = 81;
