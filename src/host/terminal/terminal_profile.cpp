#include "host/terminal/terminal_profile.hpp"

#include <cstdlib>
#include <string_view>

#include "host/terminal/colour_detection.hpp"
#include "host/terminal/key_decoder.hpp"

namespace host::terminal {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

TerminalEnvironment EnvironmentOfProcess() {
  return {std::getenv("TERM"),        std::getenv("COLORTERM"),       std::getenv("TMUX"),
          std::getenv("STY"),         std::getenv("KONSOLE_VERSION"), std::getenv("VTE_VERSION"),
          std::getenv("TERM_PROGRAM")};
}

TerminalProfile ProfileFor(const Options& options, const char* term, const char* colorterm) {
  return ProfileFor(options, TerminalEnvironment{.term = term, .colorterm = colorterm});
}

TerminalProfile ProfileFor(const Options& options, const TerminalEnvironment& environment) {
  const char* term = environment.term;
  const char* colorterm = environment.colorterm;
  const std::string_view term_name = term != nullptr ? term : "";
  TerminalProfile profile;
  switch (options.colours) {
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
  profile.probe.true_colour = options.colours == ColourChoice::kDetect &&
                              profile.colours != ColourDepth::kTrueColour &&
                              MayAskForTrueColour(term);
  profile.probe.palette = options.fades != FadeChoice::kCells;
  // A door's caller is a BBS terminal behind a board that passes code page
  // 437 on (or converts it for its UTF-8 callers), whatever TERM it set.
  if (options.door_file) {
    profile.fixed_screen = true;
    if (options.charset != CharsetChoice::kUtf8) profile.glyphs = GlyphEncoding::kCp437;
    // The board in between may not pass answers back, or not in time.
    profile.probe = {};
  }
  // GNU screen erases in the default background (no BCE); tmux, which also
  // names itself screen, does not.
  profile.scroll_rows = !((StartsWith(term_name, "screen") || environment.sty != nullptr) &&
                          environment.tmux == nullptr);
  // BBS terminals are reached over modems and long links.
  if (profile.glyphs == GlyphEncoding::kCp437) profile.esc_timeout_us = kBbsEscTimeoutUs;
  return profile;
}

void FinishProfile(TerminalProfile& profile, const ProbeAnswers& answers) {
  if (profile.probe.true_colour && answers.true_colour) profile.colours = ColourDepth::kTrueColour;
  if (profile.probe.palette) profile.terminal_palette = answers.palette;
  if (profile.palette_if_answered && answers.palette) profile.fades = FadeRoute::kPalette;
}

}  // namespace host::terminal
