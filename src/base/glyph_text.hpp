#pragma once
// Bytes of code page 437 as the text a UTF-8 terminal shows: each byte as its
// glyph, so no raw control byte of an answer or a report reaches a terminal.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pc {

// Each byte as the UTF-8 form of its code page 437 glyph.
std::string GlyphText(std::span<const std::uint8_t> bytes);
std::string GlyphText(std::string_view bytes);

// Text saved from a run that could not write it (lines ending in CR LF) for
// standard output: each line's bytes as glyphs, each line ended with "\n". A
// last line without its CR LF is shown all the same.
std::string SalvageText(std::span<const std::uint8_t> salvage);

}  // namespace pc
