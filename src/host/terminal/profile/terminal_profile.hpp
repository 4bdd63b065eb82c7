#pragma once
// How the screen reaches this terminal: the colours, the bytes a glyph is
// sent as, the route of the fades, and the terminal's key conventions.
// Decided once at start-up from the command line, the environment and what
// the terminal answers; it changes how the screen is sent, never what the
// program does.

#include <array>
#include <cstdint>
#include <optional>

#include "input/key_decoder.hpp"
#include "profile/profile_request.hpp"
#include "profile/terminal_probe.hpp"

namespace host::terminal {

// The colours a terminal is told to draw: 24-bit, the xterm 256 or the 16 ANSI ones.
enum class ColourDepth { kTrueColour, k256, k16 };

// The bytes each cell's glyph is sent as.
enum class GlyphEncoding {
  kUtf8,   // the Unicode twin of the code page 437 glyph
  kCp437,  // the code page 437 byte itself, as BBS terminals take it
};

// How the palette fades reach the terminal.
enum class FadeRoute {
  kCells,    // the cells are drawn again in the faded colours
  kPalette,  // the 16 text colours are palette entries 0-15, set with OSC 4
};

struct TerminalProfile {
  ColourDepth colours = ColourDepth::k256;
  GlyphEncoding glyphs = GlyphEncoding::kUtf8;
  // How long an Esc waits for the rest of a sequence before it is a key.
  std::int64_t esc_timeout_us = 50'000;
  // A door: the screen is 80 x 25 whatever the terminal reports; never asked to resize.
  bool fixed_screen = false;
  // What the host asks the terminal before the first frame; nothing: no probe.
  ProbeQuestions probe = {};
  // The terminal's own palette entries 0-15 (0xRRGGBB), when it told them.
  std::optional<std::array<std::uint32_t, 16>> terminal_palette = std::nullopt;
  // Rows already on screen are moved with a scroll region, trusting the
  // terminal to erase the row that comes in in the pen's background.
  bool scroll_rows = true;
  FadeRoute fades = FadeRoute::kCells;
  // --fades=auto on a terminal known to re-colour drawn cells: the palette
  // route once the terminal answers an OSC 4 query (see FinishProfile).
  bool palette_if_answered = false;
  // The terminal takes one entry per OSC 4 and resets an entry only when it
  // is named (OSC 104;n).
  bool palette_entry_by_entry = false;
  friend bool operator==(const TerminalProfile&, const TerminalProfile&) = default;
};

// The environment variables that tell which terminal this is (any may be null).
struct TerminalEnvironment {
  const char* term = nullptr;
  const char* colorterm = nullptr;
  const char* tmux = nullptr;             // set inside tmux
  const char* sty = nullptr;              // set inside GNU screen
  const char* konsole_version = nullptr;  // set by konsole
  const char* vte_version = nullptr;      // set by VTE terminals
  const char* term_program = nullptr;     // set by some terminals and multiplexers
};

// This process's environment.
TerminalEnvironment EnvironmentOfProcess();

// The profile the command line and the environment ask for, before the
// terminal is asked anything.
TerminalProfile ProfileFor(const ProfileRequest& request, const TerminalEnvironment& environment);
// As above with only TERM and COLORTERM known (either may be null).
TerminalProfile ProfileFor(const ProfileRequest& request, const char* term, const char* colorterm);

// The profile finished with what the terminal answered to `profile.probe`:
// 24-bit colour only on a clear yes; under --fades=auto the palette fades
// only where the terminal is known to re-colour drawn cells, answered the
// OSC 4 query and takes 24-bit colour.
void FinishProfile(TerminalProfile& profile, const ProbeAnswers& answers);

// How the profile's terminal sends its keys: code page 437 bytes where it
// is drawn in code page 437, and the profile's Esc timeout.
DecoderSettings DecoderSettingsFor(const TerminalProfile& profile);

// Palette entries 0-15 are used by the renderer (the palette fades).
inline bool UsesPalette(const TerminalProfile& profile) {
  return profile.fades == FadeRoute::kPalette;
}

}  // namespace host::terminal
