#pragma once
// How the screen reaches this terminal: the colours, the bytes a glyph is
// sent as, the route of the fades, and the terminal's key conventions.
// Decided once at start-up from the command line, the environment and what
// the terminal answers; it changes how the screen is sent, never what the
// program does.

#include <array>
#include <cstdint>
#include <optional>

#include "host/terminal/options.hpp"
#include "host/terminal/terminal_probe.hpp"

namespace host::terminal {

// The colours a terminal is told to draw: 24-bit, the xterm 256 or the 16 ANSI ones.
enum class ColourDepth { kTrueColour, k256, k16 };

// The bytes each cell's glyph is sent as.
enum class GlyphEncoding {
  kUtf8,   // the Unicode twin of the code page 437 glyph
  kCp437,  // the code page 437 byte itself, as BBS terminals take it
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
  friend bool operator==(const TerminalProfile&, const TerminalProfile&) = default;
};

// The profile the command line and the environment ask for (`term` and
// `colorterm` may be null), before the terminal is asked anything.
TerminalProfile ProfileFor(const Options& options, const char* term, const char* colorterm);

// The profile finished with what the terminal answered to `profile.probe`:
// 24-bit colour only on a clear yes.
void FinishProfile(TerminalProfile& profile, const ProbeAnswers& answers);

}  // namespace host::terminal
