#pragma once
// How the screen reaches this terminal: the colours, the bytes a glyph is
// sent as, the route of the fades, and the terminal's key conventions.
// Decided once at start-up from the command line, the environment and what
// the terminal answers; it changes how the screen is sent, never what the
// program does.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "input/key_decoder.hpp"
#include "profile/profile_request.hpp"
#include "profile/terminal_families.hpp"
#include "profile/terminal_probe.hpp"

namespace host::terminal {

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

// How rows already on screen are moved one row up or down.
enum class RowMoves : std::uint8_t {
  kNone,          // drawn again
  kScrollRegion,  // DECSTBM, then SU or SD, then the region reset
  kInsertDelete,  // DL and IL at the edges of the rows moved (the whole screen's region)
};

// What the terminal's control sequences can do beyond the cursor moves,
// SGR 0 and the cursor shown or hidden: the dialect it speaks, decided once.
// A BBS terminal speaks ANSI-BBS whatever its glyphs' encoding.
struct TerminalDialect {
  // Only SGR 30-37 and 40-47, SGR 1 and 5 (with iCE colours) for the bright
  // halves and SGR 0 the only way back; a blink it cannot show.
  bool ansi_bbs_colours = false;
  bool column_moves = true;         // CHA
  bool synchronized_output = true;  // DEC mode 2026
  bool cursor_shape = true;         // DECSCUSR
  // The cursor wraps as soon as a glyph lands in the last column, and
  // CSI ? 7 l may be ignored: autowrap is switched off all the same, and
  // the last cell of the last row is never written, only inserted (ICH) or
  // erased (EL).
  bool wraps_at_once = false;
  RowMoves row_moves = RowMoves::kScrollRegion;
  bool insert_character = true;  // ICH
  // CTerm's ANSI music starts at CSI | alone once CSI = 0 M has chosen so,
  // which makes a bare CSI M delete a line whatever music mode its user
  // chose (in "all ANSI music" CSI M starts notes up to a Ctrl-N). Chosen
  // on entering; CTerm cannot be asked for the mode, so it stays at the end.
  bool music_only_after_bar = false;
  // The row that comes in when rows move is erased in the terminal's
  // default colours, not the pen's (no background colour erase): it is
  // drawn whole.
  bool incoming_row_in_default_colours = false;
  friend bool operator==(const TerminalDialect&, const TerminalDialect&) = default;
};

// The dialects: an xterm's; ANSI-BBS (the BBS terminals', as their manuals
// and ANSI.SYS before them list it), whose rows are drawn again and which
// never gets IL, DL or ICH: ANSI.SYS has none, and a bare CSI M starts
// ANSI music on a BBS terminal whose music option is on; and CTerm's, the
// ANSI-BBS one with IL, DL and ICH, for the BBS terminal its device
// attributes name as CTerm.
constexpr TerminalDialect kXtermDialect = {};
constexpr TerminalDialect kAnsiBbsDialect = {.ansi_bbs_colours = true,
                                             .column_moves = false,
                                             .synchronized_output = false,
                                             .cursor_shape = false,
                                             .wraps_at_once = true,
                                             .row_moves = RowMoves::kNone,
                                             .insert_character = false};
constexpr TerminalDialect kCtermDialect = [] {
  TerminalDialect dialect = kAnsiBbsDialect;
  dialect.row_moves = RowMoves::kInsertDelete;
  dialect.insert_character = true;
  dialect.music_only_after_bar = true;
  return dialect;
}();

struct TerminalProfile {
  ColourDepth colours = ColourDepth::k256;
  GlyphEncoding glyphs = GlyphEncoding::kUtf8;
  TerminalDialect dialect = kXtermDialect;
  // How long an Esc waits for the rest of a sequence before it is a key.
  std::int64_t esc_timeout_us = 50'000;
  // A door: the screen is 80 x 25 whatever the terminal reports; never asked to resize.
  bool fixed_screen = false;
  // What the host asks the terminal before the first frame; nothing: no probe.
  ProbeQuestions probe = {};
  // The terminal's own palette entries 0-15 (0xRRGGBB), when it told them.
  std::optional<std::array<std::uint32_t, 16>> terminal_palette = std::nullopt;
  FadeRoute fades = FadeRoute::kCells;
  // --fades=auto on a terminal known to re-colour drawn cells: the palette
  // route once the terminal answers an OSC 4 query (see FinishProfile).
  bool palette_if_answered = false;
  // --fades=auto on a BBS terminal not known to have a palette: the palette
  // route once its device attributes say it is one that has.
  bool palette_if_bbs_terminal_has_one = false;
  // The terminal takes one entry per OSC 4 and resets an entry only when it
  // is named (OSC 104;n).
  bool palette_entry_by_entry = false;
  friend bool operator==(const TerminalProfile&, const TerminalProfile&) = default;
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
// OSC 4 query and takes 24-bit colour, or is a BBS terminal whose device
// attributes name one with a palette; CTerm's dialect where the ANSI-BBS
// one was chosen and the device attributes name CTerm.
void FinishProfile(TerminalProfile& profile, const ProbeAnswers& answers);

// How the profile's terminal sends its keys: code page 437 bytes where it
// is drawn in code page 437, and the profile's Esc timeout.
DecoderSettings DecoderSettingsFor(const TerminalProfile& profile);

// The device attributes answer of CTerm, the BBS terminal that has a real
// 16-entry palette, IL, DL and ICH: "CSI = 67;84;101;114;109;... c"
// ("CTerm" in decimal, as CTerm's manual gives it).
bool NamesCterm(std::string_view device_attributes);

// Palette entries 0-15 are used by the renderer (the palette fades).
inline bool UsesPalette(const TerminalProfile& profile) {
  return profile.fades == FadeRoute::kPalette;
}

}  // namespace host::terminal
