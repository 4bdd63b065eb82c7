#pragma once
// The VGA character generator of the colour adapter: code page 437.
// Every byte 0-255 has one Unicode twin; the table is the one terminals,
// ANSI art editors and fonts of the art scene agree on (0 is a blank,
// 1-31 the graphic symbols, 127 the house, 255 a no-break space).

#include <cstdint>

namespace pc {

// The Unicode code point drawn for a code page 437 byte.
char32_t Cp437ToUnicode(std::uint8_t code);

// The code page 437 byte whose glyph is `code_point`, or -1 when there is none.
// U+0000 gives -1: no cell holds code 0 as text.
int UnicodeToCp437(char32_t code_point);

}  // namespace pc
