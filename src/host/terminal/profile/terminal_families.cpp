#include "profile/terminal_families.hpp"

#include <array>

namespace host::terminal {
namespace {

bool IsDigit(char character) {
  return character >= '0' && character <= '9';
}

bool Matches(std::string_view term, std::string_view name, NameMatch match) {
  if (!term.starts_with(name)) return false;
  if (term.size() == name.size()) return true;
  switch (match) {
    case NameMatch::kPrefix:
      return true;
    case NameMatch::kFamily:
      return term[name.size()] == '-';
    case NameMatch::kModel:
      return !IsDigit(term[name.size()]);
  }
  return false;
}

bool IsSet(const char* variable) {
  return variable != nullptr && *variable != '\0';
}

bool SignShown(Sign sign, const TerminalEnvironment& environment) {
  switch (sign) {
    case Sign::kNone:
      return false;
    case Sign::kTmux:
      return IsSet(environment.tmux);
    case Sign::kSty:
      return IsSet(environment.sty);
    case Sign::kKonsoleVersion:
      return IsSet(environment.konsole_version);
    case Sign::kVteVersion:
      return IsSet(environment.vte_version);
  }
  return false;
}

using Names = std::string_view[];

constexpr Names kXterm = {"xterm"};
constexpr Names kXtermPlain = {"xterm", "xterm-new"};
constexpr Names kKitty = {"xterm-kitty", "kitty"};
constexpr Names kGhostty = {"xterm-ghostty"};
constexpr Names kAlacritty = {"alacritty"};
constexpr Names kFoot = {"foot"};
constexpr Names kWezterm = {"wezterm"};
constexpr Names kContour = {"contour"};
constexpr Names kIterm2 = {"iterm2"};
constexpr Names kRxvt = {"rxvt"};
constexpr Names kMlterm = {"mlterm"};
constexpr Names kSt = {"st"};
constexpr Names kTmuxNames = {"tmux"};
constexpr Names kScreen = {"screen"};
constexpr Names kKonsole = {"konsole"};
constexpr Names kZutty = {"zutty"};
constexpr Names kLinux = {"linux"};
constexpr Names kCterm = {"syncterm", "cterm"};
constexpr Names kBbsHostNames = {"pc3", "ansi-bbs"};
// The DEC VT models before the VT525, and the common glass terminals:
// their terminfo entries have no colours.
constexpr Names kDecVt = {"vt50",  "vt52",  "vt61",  "vt100", "vt102",     "vt125",
                          "vt131", "vt132", "vt200", "vt220", "vt320",     "vt340",
                          "vt400", "vt420", "vt510", "vt520", "dec-vt100", "dec-vt220"};
constexpr Names kGlass = {"adm3a",  "adm3",   "adm5",   "adm31",  "adm42", "tvi910",
                          "tvi912", "tvi920", "tvi925", "tvi950", "wy30",  "wy50",
                          "wy60",   "wy75",   "wy85",   "wy100",  "wy120", "wy160"};

// Palettes as measured on these machines (OSC 4 re-colouring cells already
// drawn, or not) and as the BBS terminal's manual gives it.
constexpr TerminalFamily kFamilies[] = {
    {.family = "xterm",
     .names = kXterm,
     .plain_names = kXtermPlain,
     .plain_colours = ColourDepth::k256,
     .palette = PaletteKnown::kRecolours},
    {.family = "kitty",
     .names = kKitty,
     .colours = ColourDepth::kTrueColour,
     .palette = PaletteKnown::kRecolours},
    {.family = "ghostty",
     .names = kGhostty,
     .colours = ColourDepth::kTrueColour,
     .palette = PaletteKnown::kRecolours},
    {.family = "alacritty",
     .names = kAlacritty,
     .colours = ColourDepth::kTrueColour,
     .palette = PaletteKnown::kRecolours},
    {.family = "foot",
     .names = kFoot,
     .colours = ColourDepth::kTrueColour,
     .palette = PaletteKnown::kRecolours},
    {.family = "wezterm", .names = kWezterm, .colours = ColourDepth::kTrueColour},
    {.family = "contour", .names = kContour, .colours = ColourDepth::kTrueColour},
    {.family = "iTerm2", .names = kIterm2, .colours = ColourDepth::kTrueColour},
    {.family = "rxvt", .names = kRxvt, .palette = PaletteKnown::kRecolours},
    {.family = "mlterm",
     .names = kMlterm,
     .palette = PaletteKnown::kRecolours,
     .palette_entry_by_entry = true},
    {.family = "st",
     .names = kSt,
     .match = NameMatch::kFamily,
     .palette = PaletteKnown::kRecolours,
     .palette_entry_by_entry = true},
    // Multiplexers redraw the whole pane for each palette change: nothing gained.
    // tmux erases in the pen's background; GNU screen (whose name tmux also
    // takes) in the default colours, and it neither takes DEC mode 2026 nor
    // passes it on (measured with screen 4.9).
    {.family = "tmux",
     .names = kTmuxNames,
     .sign = Sign::kTmux,
     .program = "tmux",
     .plain_names = kTmuxNames,
     .plain_colours = ColourDepth::k256,
     .palette = PaletteKnown::kNoGain,
     .incoming_row = IncomingRow::kInPen,
     .synchronized_output = true},
    {.family = "GNU screen",
     .names = kScreen,
     .sign = Sign::kSty,
     .program = "screen",
     .palette = PaletteKnown::kNoGain,
     .incoming_row = IncomingRow::kInDefaultColour,
     .synchronized_output = false},
    {.family = "konsole",
     .names = kKonsole,
     .sign = Sign::kKonsoleVersion,
     .palette = PaletteKnown::kNoGain},
    {.family = "zutty", .names = kZutty, .program = "zutty", .palette = PaletteKnown::kNoGain},
    {.family = "VTE", .names = {}, .sign = Sign::kVteVersion, .palette = PaletteKnown::kRecolours},
    {.family = "the Linux console", .names = kLinux, .dcs_sets_palette = true},
    // BBS terminals: the one most callers use has a real 16-entry palette;
    // the name a BBS host gives any caller says nothing of one.
    {.family = "CTerm",
     .names = kCterm,
     .match = NameMatch::kFamily,
     .bbs = true,
     .palette = PaletteKnown::kRecolours,
     .palette_entry_by_entry = true},
    {.family = "a BBS host's caller",
     .names = kBbsHostNames,
     .match = NameMatch::kFamily,
     .bbs = true,
     .palette_entry_by_entry = true},
    {.family = "DEC VT", .names = kDecVt, .match = NameMatch::kModel, .colourless = true},
    {.family = "glass terminals", .names = kGlass, .match = NameMatch::kModel, .colourless = true},
};

}  // namespace

std::span<const TerminalFamily> TerminalFamilies() {
  return kFamilies;
}

const TerminalFamily* FamilyOfTerm(std::string_view term, std::string_view* model) {
  const TerminalFamily* best = nullptr;
  std::string_view best_name;
  for (const TerminalFamily& family : kFamilies) {
    for (std::string_view name : family.names) {
      if (name.size() > best_name.size() && Matches(term, name, family.match)) {
        best = &family;
        best_name = name;
      }
    }
  }
  if (model != nullptr) *model = best_name;
  return best;
}

FamilyTraits TraitsOf(const TerminalEnvironment& environment) {
  FamilyTraits traits;
  const std::string_view term = environment.term != nullptr ? environment.term : "";
  const std::string_view program = environment.term_program ? environment.term_program : "";
  traits.by_term = FamilyOfTerm(term, &traits.model);
  // The rows the environment shows first: what stands in between decides.
  std::array<const TerminalFamily*, std::size(kFamilies) + 1> rows{};
  std::size_t count = 0;
  for (const TerminalFamily& family : kFamilies) {
    const bool by_program = !family.program.empty() && program == family.program;
    if ((SignShown(family.sign, environment) || by_program) && &family != traits.by_term) {
      rows[count++] = &family;
    }
  }
  if (traits.by_term != nullptr) rows[count++] = traits.by_term;
  bool recolours = false, no_gain = false;
  for (std::size_t at = 0; at < count; ++at) {
    const TerminalFamily& row = *rows[at];
    traits.bbs = traits.bbs || row.bbs;
    recolours = recolours || row.palette == PaletteKnown::kRecolours;
    no_gain = no_gain || row.palette == PaletteKnown::kNoGain;
    traits.palette_entry_by_entry = traits.palette_entry_by_entry || row.palette_entry_by_entry;
    traits.dcs_sets_palette = traits.dcs_sets_palette || row.dcs_sets_palette;
    if (traits.incoming_row == IncomingRow::kUnknown) traits.incoming_row = row.incoming_row;
    if (!traits.synchronized_output) traits.synchronized_output = row.synchronized_output;
  }
  traits.palette = no_gain     ? PaletteKnown::kNoGain
                   : recolours ? PaletteKnown::kRecolours
                               : PaletteKnown::kUnknown;
  return traits;
}

}  // namespace host::terminal
