#pragma once
// Everything known of a terminal by its name: one table with a row for each
// family of terminals (and the multiplexers and BBS hosts that stand in
// between), found by TERM or by a variable the terminal sets. The profile is
// built from the rows that match (terminal_profile.cpp); a terminal not in
// the table gets what every colour terminal has. A new terminal is one row
// in terminal_families.cpp.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace host::terminal {

// The colours a terminal is told to draw: 24-bit, the xterm 256 or the 16 ANSI ones.
enum class ColourDepth { kTrueColour, k256, k16 };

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

// How a row's names are matched against TERM.
enum class NameMatch : std::uint8_t {
  kPrefix,  // TERM starts with the name ("xterm" for "xterm-kitty", "screen" for "screen.xterm")
  kFamily,  // TERM is the name or a variant of it ("st", "st-256color"; never "stterm")
  kModel,   // the name and variants that go on without a digit ("vt220-8bit"; never "vt2200")
};

// The variable besides TERM a row is also found by.
enum class Sign : std::uint8_t {
  kNone,
  kTmux,            // TMUX set
  kSty,             // STY set
  kKonsoleVersion,  // KONSOLE_VERSION set
  kVteVersion,      // VTE_VERSION set
};

// What a terminal does with palette entries 0-15 set by OSC 4.
enum class PaletteKnown : std::uint8_t {
  kUnknown,    // not known: never set on a BBS terminal, never on the palette route by chance
  kRecolours,  // the cells already drawn take the new colour (measured or in its manual)
  kNoGain,     // ignored, or every change redraws the whole screen (multiplexers)
};

// How the row that comes in when rows are moved is erased.
enum class IncomingRow : std::uint8_t {
  kUnknown,
  kInPen,            // in the pen's background (background colour erase)
  kInDefaultColour,  // in the terminal's default colours: moving rows would leave them wrong
};

struct TerminalFamily {
  std::string_view family;                  // our name for it, for the reader
  std::span<const std::string_view> names;  // TERM names, matched as `match` says
  NameMatch match = NameMatch::kPrefix;
  Sign sign = Sign::kNone;        // found also by this variable
  std::string_view program = {};  // found also by TERM_PROGRAM of this value
  // The colours every name of the family has, whatever the name says.
  std::optional<ColourDepth> colours = std::nullopt;
  // The colours of the plain names (no "256" or "direct" in them), where
  // they have more than 16.
  std::span<const std::string_view> plain_names = {};
  std::optional<ColourDepth> plain_colours = std::nullopt;
  bool colourless = false;  // no colour at all (refused unless --colours says otherwise)
  // A BBS terminal, or the name a BBS host gives its callers: the ANSI-BBS
  // dialect, raw code page 437, keys slow over modems and long links.
  bool bbs = false;
  PaletteKnown palette = PaletteKnown::kUnknown;
  // Takes one entry per OSC 4, and resets an entry only when it is named.
  bool palette_entry_by_entry = false;
  // ESC P sets a palette entry (the Linux console): never sent a DCS question.
  bool dcs_sets_palette = false;
  IncomingRow incoming_row = IncomingRow::kUnknown;
  // Acts on DEC mode 2026 (synchronized output), where that is known.
  std::optional<bool> synchronized_output = std::nullopt;
};

// The table, in the order rows are preferred where several match.
std::span<const TerminalFamily> TerminalFamilies();

// What the rows matching `environment` say, combined: the TERM row with the
// longest matching name, and every row found by its variable, which tells
// what stands in between (a multiplexer) and so goes first.
struct FamilyTraits {
  const TerminalFamily* by_term = nullptr;  // the row TERM names, if any
  std::string_view model;                   // the name of `by_term` that matched
  bool bbs = false;
  PaletteKnown palette = PaletteKnown::kUnknown;  // kNoGain in any row wins
  bool palette_entry_by_entry = false;
  bool dcs_sets_palette = false;
  IncomingRow incoming_row = IncomingRow::kUnknown;  // the first row that says
  std::optional<bool> synchronized_output;           // the first row that says
};
FamilyTraits TraitsOf(const TerminalEnvironment& environment);

// The row TERM names (the longest matching name), or none; `model` is set
// to the name that matched.
const TerminalFamily* FamilyOfTerm(std::string_view term, std::string_view* model = nullptr);

}  // namespace host::terminal
