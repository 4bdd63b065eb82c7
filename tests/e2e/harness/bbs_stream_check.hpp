#pragma once
// Reads a program's output as a BBS terminal would and lists everything in it
// that such a terminal does not take as meant: UTF-8 instead of code page 437
// bytes, colours beyond ANSI-BBS (SGR 90-107, 256 or 24-bit colour), control
// sequences its manual does not list, CHA (which ANSI.SYS and the art
// scene's viewers know not), IL, DL and ICH where the terminal has none, a
// bare CSI M where it starts ANSI music, and writes that scroll the screen
// because the cursor wraps at once at column 80. It also tells the state the stream
// leaves the terminal in: iCE colours and autowrap.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

struct BbsStreamReport {
  std::vector<std::string> faults;   // each names its byte offset
  bool ice_colours_at_end = false;   // CSI ? 33 h in force
  bool autowrap_at_end = true;       // CSI ? 7 l undone (or never sent)
  std::size_t ice_colours_set = 0;   // how many CSI ? 33 h
  std::size_t autowrap_cleared = 0;  // how many CSI ? 7 l
  // Palette entries 0-15 as OSC 4 last set them (0xRRGGBB); none where the
  // stream never set an entry or reset it with OSC 104.
  std::array<std::optional<std::uint32_t>, 16> palette{};
  // The palette shows the 16 text colours at the VGA's resting values.
  bool PaletteAtRest() const;
};

// Where BBS terminals differ: what the one reading the stream does.
struct BbsTerminal {
  // Its glyphs come as UTF-8 (a board passing a door's UTF-8 on to a caller
  // whose terminal takes it), not as code page 437 bytes.
  bool utf8_glyphs = false;
  // OSC 4 and OSC 104 act on a real palette; a terminal without one prints
  // them as text.
  bool palette = true;
  // CSI ? 7 l is obeyed; one that ignores it wraps at column 80 whatever.
  bool heeds_autowrap_off = true;
  // CTerm: IL, DL and ICH, and CSI = p M, which chooses what starts ANSI
  // music (0: CSI | alone; 1: also CSI N; 2: also a bare CSI M). ANSI.SYS
  // has none of them.
  bool cterm = true;
  // A bare CSI M starts ANSI music (notes up to a Ctrl-N), as on CTerm in
  // its "all ANSI music" mode, or on another BBS terminal with its music
  // option on, until (on CTerm) CSI = 0 M or CSI = 1 M.
  bool music_at_csi_m = false;
};

BbsStreamReport CheckBbsStream(std::string_view stream, const BbsTerminal& terminal = {});

}  // namespace e2e
