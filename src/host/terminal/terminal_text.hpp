#pragma once
// Text the terminal host writes of its own: the notice shown instead of the
// picture on a terminal that is too small, and bytes of code page 437 shown
// as their glyphs, so no raw control byte reaches the terminal.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tty/terminal_io.hpp"

namespace host::terminal {

// Each byte as the UTF-8 form of its code page 437 glyph.
std::string GlyphText(std::span<const std::uint8_t> bytes);
std::string GlyphText(std::string_view bytes);

// Text saved from a failed run (lines ending in CR LF) for standard output:
// each line's bytes as glyphs, each line ended with "\n". A last line without
// its CR LF is shown all the same.
std::string SalvageText(std::span<const std::uint8_t> salvage);

// Clears the terminal and centres the notice on it with the cursor hidden,
// wrapped at spaces to the terminal's width (a word wider than that is cut
// into pieces) and cut to its height.
std::string SizeNotice(TerminalSize size);

}  // namespace host::terminal
