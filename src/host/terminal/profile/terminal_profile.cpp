#include "profile/terminal_profile.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "input/key_decoder.hpp"
#include "profile/colour_detection.hpp"

namespace host::terminal {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// `name` is `family` or one of its variants ("family-...").
bool OfFamily(std::string_view name, std::string_view family) {
  return name == family || StartsWith(name, std::string(family) + "-");
}

bool IsSet(const char* variable) {
  return variable != nullptr && *variable != '\0';
}

// The terminal types BBS terminals and the BBS hosts that run doors set.
bool NamesBbsTerminal(std::string_view term) {
  for (std::string_view name : {"pc3", "ansi-bbs", "syncterm", "cterm"}) {
    if (OfFamily(term, name)) return true;
  }
  return false;
}

// Terminals measured to re-colour cells already drawn when an entry of
// palette 0-15 changes. Multiplexers redraw the whole pane for each change
// (nothing gained), and konsole and zutty ignore OSC 4.
bool PaletteKnownToWork(const TerminalEnvironment& environment, std::string_view term) {
  if (IsSet(environment.tmux) || IsSet(environment.sty) || IsSet(environment.konsole_version)) {
    return false;
  }
  for (std::string_view family : {"screen", "tmux", "konsole", "zutty"}) {
    if (StartsWith(term, family)) return false;
  }
  const std::string_view program = environment.term_program ? environment.term_program : "";
  if (program == "tmux" || program == "screen" || program == "zutty") return false;
  if (IsSet(environment.vte_version)) return true;
  for (std::string_view family : {"xterm", "rxvt", "mlterm", "alacritty", "foot", "kitty"}) {
    if (StartsWith(term, family)) return true;
  }
  return OfFamily(term, "st");
}

// Terminals that take one entry per OSC 4 and reset an entry only by name.
bool SetsOneEntryAtATime(std::string_view term) {
  return OfFamily(term, "st") || StartsWith(term, "mlterm");
}

}  // namespace

TerminalEnvironment EnvironmentOfProcess() {
  return {std::getenv("TERM"),        std::getenv("COLORTERM"),       std::getenv("TMUX"),
          std::getenv("STY"),         std::getenv("KONSOLE_VERSION"), std::getenv("VTE_VERSION"),
          std::getenv("TERM_PROGRAM")};
}

TerminalProfile ProfileFor(const ProfileRequest& request, const char* term, const char* colorterm) {
  return ProfileFor(request, TerminalEnvironment{.term = term, .colorterm = colorterm});
}

TerminalProfile ProfileFor(const ProfileRequest& request, const TerminalEnvironment& environment) {
  const char* term = environment.term;
  const char* colorterm = environment.colorterm;
  const std::string_view term_name = term != nullptr ? term : "";
  TerminalProfile profile;
  switch (request.colours) {
    case ColourChoice::kDetect:
      profile.colours = DetectColourDepth(term, colorterm);
      break;
    case ColourChoice::kTrueColour:
      profile.colours = ColourDepth::kTrueColour;
      break;
    case ColourChoice::k256:
      profile.colours = ColourDepth::k256;
      break;
    case ColourChoice::k16:
      profile.colours = ColourDepth::k16;
      break;
  }
  profile.probe.true_colour = request.colours == ColourChoice::kDetect &&
                              profile.colours != ColourDepth::kTrueColour &&
                              MayAskForTrueColour(term);
  profile.probe.palette = request.fades != FadeChoice::kCells;
  // A door's caller is a BBS terminal behind a board that passes code page
  // 437 on (or converts it for its UTF-8 callers), whatever TERM it set.
  if (request.door) {
    profile.fixed_screen = true;
    // The board in between may not pass answers back, or not in time.
    profile.probe = {};
  }
  const bool bbs =
      request.charset == CharsetChoice::kCp437 ||
      (request.charset == CharsetChoice::kDetect && (request.door || NamesBbsTerminal(term_name)));
  profile.palette_entry_by_entry = SetsOneEntryAtATime(term_name);
  if (bbs) {
    // Raw code page 437 and the ANSI-BBS colours; keys over modems and long
    // links come slowly; nothing the BBS terminal's manual does not list,
    // so no scroll regions either; and a palette of 16 real entries.
    profile.glyphs = GlyphEncoding::kCp437;
    profile.colours = ColourDepth::k16;
    profile.probe.true_colour = false;
    profile.esc_timeout_us = kBbsEscTimeoutUs;
    profile.palette_entry_by_entry = true;
  }
  switch (request.fades) {
    case FadeChoice::kPalette:
      profile.fades = FadeRoute::kPalette;
      break;
    case FadeChoice::kCells:
      profile.fades = FadeRoute::kCells;
      break;
    case FadeChoice::kAuto:
      if (bbs) {
        profile.fades = FadeRoute::kPalette;
      } else {
        profile.palette_if_answered = PaletteKnownToWork(environment, term_name);
      }
      break;
  }
  // GNU screen erases in the default background (no BCE); tmux, which also
  // names itself screen, does not.
  profile.scroll_rows = !bbs && !((StartsWith(term_name, "screen") || IsSet(environment.sty)) &&
                                  !IsSet(environment.tmux));
  return profile;
}

DecoderSettings DecoderSettingsFor(const TerminalProfile& profile) {
  return {profile.glyphs == GlyphEncoding::kCp437, profile.esc_timeout_us};
}

void FinishProfile(TerminalProfile& profile, const ProbeAnswers& answers) {
  if (profile.probe.true_colour && answers.true_colour) profile.colours = ColourDepth::kTrueColour;
  if (profile.probe.palette) profile.terminal_palette = answers.palette;
  // Only in 24-bit colour: there the palette shows exactly the colours the
  // cells would, so --fades=auto changes the bytes, never the screen.
  if (profile.palette_if_answered && answers.palette &&
      profile.colours == ColourDepth::kTrueColour) {
    profile.fades = FadeRoute::kPalette;
  }
}

}  // namespace host::terminal
