#include "profile/colour_detection.hpp"
#include "profile/terminal_profile.hpp"

#include <gtest/gtest.h>

namespace host::terminal {
namespace {

std::string Shown(const char* term, const char* colorterm) {
  return std::string(term ? term : "(unset)") + " / " + (colorterm ? colorterm : "(unset)");
}

TEST(ColourDetection, DepthFromTermAndColorterm) {
  struct Case {
    const char* term;
    const char* colorterm;
    ColourDepth expected;
  };
  const Case cases[] = {
      // COLORTERM's two words for 24-bit colour win over any name.
      {"xterm-256color", "truecolor", ColourDepth::kTrueColour},
      {"xterm-256color", "24bit", ColourDepth::kTrueColour},
      {"linux", "truecolor", ColourDepth::kTrueColour},
      {"some-unknown-terminal", "24bit", ColourDepth::kTrueColour},
      {"xterm-256color", "yes", ColourDepth::k256},
      // Names that say 24-bit, and terminals that have it whatever they are called.
      {"xterm-direct", nullptr, ColourDepth::kTrueColour},
      {"konsole-direct", nullptr, ColourDepth::kTrueColour},
      {"xterm-truecolor", nullptr, ColourDepth::kTrueColour},
      {"xterm-kitty", nullptr, ColourDepth::kTrueColour},
      {"alacritty", "", ColourDepth::kTrueColour},
      {"foot", nullptr, ColourDepth::kTrueColour},
      {"foot-extra", nullptr, ColourDepth::kTrueColour},
      {"wezterm", nullptr, ColourDepth::kTrueColour},
      {"xterm-ghostty", nullptr, ColourDepth::kTrueColour},
      // 256 colours: the *-256color names and those known to have them.
      {"xterm-256color", nullptr, ColourDepth::k256},
      {"screen-256color", "", ColourDepth::k256},
      {"screen.xterm-256color", nullptr, ColourDepth::k256},
      {"tmux-256color", nullptr, ColourDepth::k256},
      {"rxvt-unicode-256color", nullptr, ColourDepth::k256},
      {"xterm", nullptr, ColourDepth::k256},
      {"xterm-new", nullptr, ColourDepth::k256},
      {"tmux", nullptr, ColourDepth::k256},
      // Everything else gets the 16 every colour terminal has: an 88-colour
      // terminal, plain screen, the Linux console, unknown names.
      {"rxvt-unicode", nullptr, ColourDepth::k16},
      {"rxvt-88color", nullptr, ColourDepth::k16},
      {"screen", nullptr, ColourDepth::k16},
      {"linux", nullptr, ColourDepth::k16},
      {"xterm-color", nullptr, ColourDepth::k16},
      {"xterm-16color", nullptr, ColourDepth::k16},
      {"ansi", nullptr, ColourDepth::k16},
      {"vt525", nullptr, ColourDepth::k16},
      {"some-unknown-terminal", nullptr, ColourDepth::k16},
      {"xterm2", nullptr, ColourDepth::k16},
      {"", nullptr, ColourDepth::k16},
      {nullptr, nullptr, ColourDepth::k16},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(DetectColourDepth(test.term, test.colorterm), test.expected)
        << Shown(test.term, test.colorterm);
  }
}

TEST(ColourDetection, TerminalTypesKnownToShowNoColour) {
  struct Case {
    const char* term;
    const char* colorterm;
    const char* model;  // null: not refused
  };
  const Case cases[] = {
      {"vt52", nullptr, "vt52"},
      {"vt100", nullptr, "vt100"},
      {"vt100-am", nullptr, "vt100"},
      {"vt100nam", nullptr, "vt100"},
      {"vt102", nullptr, "vt102"},
      {"vt220", nullptr, "vt220"},
      {"vt220-8bit", nullptr, "vt220"},
      {"vt320", "", "vt320"},
      {"vt420pc", nullptr, "vt420"},
      {"vt520ansi", nullptr, "vt520"},
      {"dec-vt220", nullptr, "dec-vt220"},
      {"adm3a", nullptr, "adm3a"},
      {"wy50-mc", nullptr, "wy50"},
      {"tvi925", nullptr, "tvi925"},
      // A model number that only starts like a colourless one.
      {"vt525", nullptr, nullptr},
      {"vt1000", nullptr, nullptr},
      {"wy350", nullptr, nullptr},
      {"wy370", nullptr, nullptr},
      // Names that say colour, and COLORTERM saying 24-bit, are believed.
      {"vt100-color", nullptr, nullptr},
      {"vt220-256color", nullptr, nullptr},
      {"vt100", "truecolor", nullptr},
      // Colour terminals, unknown names and no name at all.
      {"vte", nullptr, nullptr},
      {"xterm", nullptr, nullptr},
      {"linux", nullptr, nullptr},
      {"some-unknown-terminal", nullptr, nullptr},
      {"", nullptr, nullptr},
      {nullptr, nullptr, nullptr},
  };
  for (const Case& test : cases) {
    const std::optional<std::string_view> model = ColourlessModel(test.term, test.colorterm);
    if (test.model == nullptr) {
      EXPECT_FALSE(model) << Shown(test.term, test.colorterm) << " refused as " << *model;
    } else {
      EXPECT_EQ(model, std::optional<std::string_view>(test.model))
          << Shown(test.term, test.colorterm);
    }
  }
}

TEST(ColourDetection, TheModelNamedIsNeverTheEnvironmentsOwnText) {
  // TERM is outside input: a message quotes the table's name, never TERM.
  const std::optional<std::string_view> model = ColourlessModel("vt100\x1b]0;owned\a", nullptr);
  ASSERT_TRUE(model);
  EXPECT_EQ(*model, "vt100");
}

TEST(ColourDetection, ColoursGivenOnTheCommandLineWinOverTheEnvironment) {
  struct Case {
    ColourChoice choice;
    const char* term;
    const char* colorterm;
    ColourDepth expected;
  };
  const Case cases[] = {
      {ColourChoice::kDetect, "xterm-256color", nullptr, ColourDepth::k256},
      {ColourChoice::kDetect, "xterm-256color", "truecolor", ColourDepth::kTrueColour},
      {ColourChoice::kTrueColour, "xterm-256color", nullptr, ColourDepth::kTrueColour},
      {ColourChoice::kTrueColour, "linux", nullptr, ColourDepth::kTrueColour},
      {ColourChoice::k256, "xterm-256color", "truecolor", ColourDepth::k256},
      {ColourChoice::k256, "vt220", nullptr, ColourDepth::k256},
      {ColourChoice::k16, "xterm-direct", "24bit", ColourDepth::k16},
  };
  for (const Case& test : cases) {
    ProfileRequest options;
    options.colours = test.choice;
    EXPECT_EQ(ProfileFor(options, test.term, test.colorterm).colours, test.expected)
        << Shown(test.term, test.colorterm) << " forced " << static_cast<int>(test.choice);
  }
}

}  // namespace
}  // namespace host::terminal
