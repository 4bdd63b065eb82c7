#pragma once
// What the command line asks of the terminal's profile: how the colours, the
// glyphs and the fades are to reach the terminal, and whether it is a door's
// caller. kDetect and kAuto leave it to the environment and the terminal.

namespace host::terminal {

// How the palette fades reach the terminal (--fades).
enum class FadeChoice { kAuto, kPalette, kCells };
// The colours the terminal is sent (--colours); kDetect asks TERM, COLORTERM
// and, where they do not say, the terminal itself.
enum class ColourChoice { kDetect, kTrueColour, k256, k16 };
// The bytes a cell's glyph is sent as: UTF-8 (--utf8), raw code page 437
// (--cp437), or as TERM says (a BBS terminal's name chooses code page 437).
enum class CharsetChoice { kDetect, kCp437, kUtf8 };

struct ProfileRequest {
  FadeChoice fades = FadeChoice::kAuto;
  ColourChoice colours = ColourChoice::kDetect;
  CharsetChoice charset = CharsetChoice::kDetect;
  bool door = false;  // a BBS door's caller, whatever the terminal says of itself
  friend bool operator==(const ProfileRequest&, const ProfileRequest&) = default;
};

}  // namespace host::terminal
