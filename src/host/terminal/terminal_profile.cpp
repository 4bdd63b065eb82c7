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
  return profile;
}

}  // namespace host::terminal
