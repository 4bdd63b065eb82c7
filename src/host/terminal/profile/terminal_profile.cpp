#include "profile/terminal_profile.hpp"

#include <cstdlib>
#include <string_view>

#include "input/key_decoder.hpp"
#include "profile/colour_detection.hpp"
#include "profile/terminal_families.hpp"

namespace host::terminal {
namespace {

ColourDepth ChosenColours(ColourChoice choice, const TerminalEnvironment& environment) {
  switch (choice) {
    case ColourChoice::kDetect:
      return DetectColourDepth(environment.term, environment.colorterm);
    case ColourChoice::kTrueColour:
      return ColourDepth::kTrueColour;
    case ColourChoice::k256:
      return ColourDepth::k256;
    case ColourChoice::k16:
      return ColourDepth::k16;
  }
  return ColourDepth::k16;
}

// A BBS terminal: raw code page 437 unless --utf8 says its glyphs come as
// UTF-8 (a board converting for its caller), the ANSI-BBS colours, keys over
// modems and long links that come slowly, a palette taken one entry at a
// time, and nothing the BBS terminal's manual does not list.
void SpeakAnsiBbs(const ProfileRequest& request, TerminalProfile& profile) {
  profile.dialect = kAnsiBbsDialect;
  if (request.charset != CharsetChoice::kUtf8) profile.glyphs = GlyphEncoding::kCp437;
  profile.colours = ColourDepth::k16;
  profile.probe.true_colour = false;
  // An OSC 4 question would be printed as text by a BBS terminal without a
  // palette; what it is, its device attributes tell.
  profile.probe.palette = false;
  profile.probe.which_terminal = !request.door;
  profile.esc_timeout_us = kBbsEscTimeoutUs;
  profile.palette_entry_by_entry = true;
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
  const FamilyTraits traits = TraitsOf(environment);
  TerminalProfile profile;
  profile.colours = ChosenColours(request.colours, environment);
  profile.probe.true_colour = request.colours == ColourChoice::kDetect &&
                              profile.colours != ColourDepth::kTrueColour &&
                              !traits.dcs_sets_palette;
  profile.probe.palette = request.fades != FadeChoice::kCells;
  profile.palette_entry_by_entry = traits.palette_entry_by_entry;
  // A door's caller is a BBS terminal behind a board, whatever TERM the
  // board set; --cp437 says the terminal is one.
  const bool bbs = request.door || request.charset == CharsetChoice::kCp437 || traits.bbs;
  if (bbs) SpeakAnsiBbs(request, profile);
  if (request.door) {
    profile.fixed_screen = true;
    // The board in between may not pass answers back, or not in time.
    profile.probe = {};
  }
  switch (request.fades) {
    case FadeChoice::kPalette:
      profile.fades = FadeRoute::kPalette;
      break;
    case FadeChoice::kCells:
      profile.fades = FadeRoute::kCells;
      break;
    case FadeChoice::kAuto:
      if (bbs && traits.bbs && traits.palette == PaletteKnown::kRecolours) {
        profile.fades = FadeRoute::kPalette;
      } else if (bbs) {
        profile.palette_if_bbs_terminal_has_one = profile.probe.which_terminal;
      } else {
        profile.palette_if_answered = traits.palette == PaletteKnown::kRecolours;
      }
      break;
  }
  if (traits.incoming_row == IncomingRow::kInDefaultColour) {
    profile.dialect.incoming_row_in_default_colours = true;
  }
  if (traits.synchronized_output == false) profile.dialect.synchronized_output = false;
  return profile;
}

DecoderSettings DecoderSettingsFor(const TerminalProfile& profile) {
  return {profile.glyphs == GlyphEncoding::kCp437, profile.esc_timeout_us};
}

bool NamesCterm(std::string_view device_attributes) {
  return device_attributes.starts_with("=67;84;101;114;109");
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
  const bool cterm = NamesCterm(answers.device_attributes);
  if (profile.palette_if_bbs_terminal_has_one && cterm) profile.fades = FadeRoute::kPalette;
  if (profile.dialect == kAnsiBbsDialect && cterm) profile.dialect = kCtermDialect;
}

}  // namespace host::terminal
