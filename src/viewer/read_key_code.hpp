#pragma once
// Reading one key as a single code.

#include <cstdint>

// Waits for a key and sets `code` to it: a plain key's character byte, or an
// extended key's scan code (its leading 0 is passed over).
void ReadKeyCode(std::uint8_t& code);
