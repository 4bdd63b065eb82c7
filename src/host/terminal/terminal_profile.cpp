#include "host/terminal/terminal_profile.hpp"

#include "host/terminal/colour_detection.hpp"

namespace host::terminal {

TerminalProfile ProfileFor(const Options& options, const char* term, const char* colorterm) {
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
  return profile;
}

void FinishProfile(TerminalProfile& profile, const ProbeAnswers& answers) {
  if (profile.probe.true_colour && answers.true_colour) profile.colours = ColourDepth::kTrueColour;
  if (profile.probe.palette) profile.terminal_palette = answers.palette;
}

}  // namespace host::terminal
