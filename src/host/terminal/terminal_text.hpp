#pragma once
// Text the terminal host writes of its own: the notice shown instead of the
// picture on a terminal that is too small (bytes of code page 437 as glyphs
// are base/glyph_text.hpp).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tty/terminal_io.hpp"

namespace host::terminal {

// Clears the terminal and centres the notice on it with the cursor hidden,
// wrapped at spaces to the terminal's width (a word wider than that is cut
// into pieces) and cut to its height.
std::string SizeNotice(TerminalSize size);

}  // namespace host::terminal
