#include "host/terminal/terminal_profile.hpp"

#include <string_view>

namespace host::terminal {
namespace {

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

ColourDepth DetectColourDepth(const char* term, const char* colorterm) {
  const std::string_view colour_term = colorterm != nullptr ? colorterm : "";
  if (colour_term == "truecolor" || colour_term == "24bit") return ColourDepth::kTrueColour;
  const std::string_view name = term != nullptr ? term : "";
  if (EndsWith(name, "-direct") || name.find("truecolor") != std::string_view::npos ||
      name.find("24bit") != std::string_view::npos) {
    return ColourDepth::kTrueColour;
  }
  for (std::string_view direct :
       {"xterm-kitty", "alacritty", "foot", "wezterm", "contour", "xterm-ghostty", "iterm2"}) {
    if (StartsWith(name, direct)) return ColourDepth::kTrueColour;
  }
  if (name.find("256") != std::string_view::npos) return ColourDepth::k256;
  for (std::string_view basic : {"linux", "vt", "ansi", "cons", "pcansi", "dumb", "sun", "wsvt",
                                 "xterm-16color", "xterm-color", "xterm-8color"}) {
    if (StartsWith(name, basic)) return ColourDepth::k16;
  }
  return ColourDepth::k256;
}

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
