// The rendering fields of the terminal profile, as the command line, the
// environment and the terminal's answers decide them, and the bytes that
// give back what the renderer changed.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "profile/terminal_probe.hpp"
#include "profile/terminal_profile.hpp"
#include "render/terminal_undo.hpp"

namespace host::terminal {
namespace {

// What a terminal answered: its device attributes (the text of the DA1 answer).
ProbeAnswers Answered(const char* device_attributes) {
  ProbeAnswers answers;
  answers.answered = true;
  answers.device_attributes = device_attributes;
  return answers;
}
constexpr const char* kCtermAttributes = "=67;84;101;114;109;1;316";

ProfileRequest DoorRequest() {
  ProfileRequest request;
  request.door = true;
  return request;
}

ProfileRequest WithFades(FadeChoice fades, CharsetChoice charset = CharsetChoice::kDetect) {
  ProfileRequest options;
  options.fades = fades;
  options.charset = charset;
  return options;
}

// The dialect is the terminal's: a door's caller, a terminal --cp437 says
// is a BBS terminal, or one TERM names as such speaks ANSI-BBS, and only
// its glyphs follow --utf8.
TEST(RenderingProfileTest, AnsiBbsWhereABbsTerminalIsNamedOrAskedWhateverTheGlyphs) {
  struct Case {
    const char* term;
    CharsetChoice charset;
    bool door;
    bool bbs;
    bool cp437;
  };
  const Case cases[] = {
      {"pc3", CharsetChoice::kDetect, false, true, true},
      {"ansi-bbs", CharsetChoice::kDetect, false, true, true},
      {"syncterm", CharsetChoice::kDetect, false, true, true},
      {"cterm", CharsetChoice::kDetect, false, true, true},
      {"pc3", CharsetChoice::kUtf8, false, true, false},
      {"xterm-256color", CharsetChoice::kCp437, false, true, true},
      {"xterm", CharsetChoice::kDetect, true, true, true},
      {"xterm", CharsetChoice::kUtf8, true, true, false},
      {"pc3", CharsetChoice::kUtf8, true, true, false},
      {"xterm-256color", CharsetChoice::kDetect, false, false, false},
      {"ansi", CharsetChoice::kDetect, false, false, false},
      {"pc3000", CharsetChoice::kDetect, false, false, false},
  };
  for (const Case& test : cases) {
    ProfileRequest options = WithFades(FadeChoice::kAuto, test.charset);
    options.door = test.door;
    const TerminalProfile profile = ProfileFor(options, test.term, nullptr);
    SCOPED_TRACE(std::string(test.term) + (test.door ? " door" : "") + " charset " +
                 std::to_string(static_cast<int>(test.charset)));
    EXPECT_EQ(profile.glyphs == GlyphEncoding::kCp437, test.cp437);
    EXPECT_EQ(DecoderSettingsFor(profile).cp437_bytes, test.cp437) << "keys come as the glyphs go";
    if (test.bbs) {
      EXPECT_EQ(profile.dialect, kAnsiBbsDialect);
      EXPECT_EQ(profile.colours, ColourDepth::k16) << "ANSI-BBS colours";
      EXPECT_EQ(profile.esc_timeout_us, 250'000);
      EXPECT_TRUE(profile.palette_entry_by_entry);
      EXPECT_FALSE(profile.probe.palette || profile.probe.true_colour)
          << "a BBS terminal may print any question but DA1";
      EXPECT_EQ(profile.probe.which_terminal, !test.door);
    } else {
      EXPECT_EQ(profile.dialect, kXtermDialect);
      EXPECT_EQ(profile.esc_timeout_us, 50'000);
    }
  }
  EXPECT_EQ(ProfileFor(WithFades(FadeChoice::kCells, CharsetChoice::kCp437), "pc3", nullptr).fades,
            FadeRoute::kCells)
      << "--fades=cells refuses the palette";
}

// Palette entries go to a BBS terminal only where it is known to have a
// palette (its name) or says so (its device attributes); --fades=palette
// is obeyed anywhere.
TEST(RenderingProfileTest, ABbsTerminalGetsThePaletteOnlyWhereKnownOrAnswered) {
  const ProbeAnswers cterm = Answered(kCtermAttributes);
  const ProbeAnswers other_terminal = Answered("?1;2");
  const ProbeAnswers silent;
  const ProfileRequest door = DoorRequest();
  const struct {
    const char* name;
    ProfileRequest options;
    const char* term;
    const ProbeAnswers& answers;
    FadeRoute expected;
  } cases[] = {
      {"named CTerm", {}, "syncterm", silent, FadeRoute::kPalette},
      {"a BBS host's name, CTerm answers", {}, "pc3", cterm, FadeRoute::kPalette},
      {"a BBS host's name, another answers", {}, "pc3", other_terminal, FadeRoute::kCells},
      {"a BBS host's name, silent", {}, "ansi-bbs", silent, FadeRoute::kCells},
      {"--cp437, CTerm answers", WithFades(FadeChoice::kAuto, CharsetChoice::kCp437), "xterm",
       cterm, FadeRoute::kPalette},
      {"--cp437, silent", WithFades(FadeChoice::kAuto, CharsetChoice::kCp437), "xterm", silent,
       FadeRoute::kCells},
      {"a door to a BBS host's caller", door, "pc3", cterm, FadeRoute::kCells},
      {"a door to a caller named CTerm", door, "syncterm", silent, FadeRoute::kPalette},
      {"--fades=palette", WithFades(FadeChoice::kPalette), "pc3", silent, FadeRoute::kPalette},
      {"an xterm saying CTerm's words", {}, "xterm-256color", cterm, FadeRoute::kCells},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    TerminalProfile profile = ProfileFor(test.options, test.term, nullptr);
    FinishProfile(profile, test.answers);
    EXPECT_EQ(profile.fades, test.expected);
  }
}

TEST(RenderingProfileTest, AutoFadesUseThePaletteOnlyWhereItIsKnownToWork) {
  struct Case {
    const char* name;
    TerminalEnvironment environment;
    bool palette_if_answered;
    bool one_entry_at_a_time;
  };
  const Case cases[] = {
      {"xterm", {.term = "xterm-256color"}, true, false},
      {"VTE", {.term = "xterm-256color", .vte_version = "7000"}, true, false},
      {"kitty", {.term = "xterm-kitty"}, true, false},
      {"urxvt", {.term = "rxvt-unicode-256color"}, true, false},
      {"st", {.term = "st-256color"}, true, true},
      {"mlterm", {.term = "mlterm"}, true, true},
      {"foot", {.term = "foot"}, true, false},
      {"konsole", {.term = "xterm-256color", .konsole_version = "221203"}, false, false},
      {"inside tmux", {.term = "tmux-256color", .tmux = "/tmp/tmux-0/default,1,0"}, false, false},
      {"xterm inside tmux", {.term = "xterm", .tmux = "/tmp/tmux-0/default,1,0"}, false, false},
      {"inside screen", {.term = "screen", .sty = "1.pts-0"}, false, false},
      {"tmux by TERM_PROGRAM", {.term = "xterm", .term_program = "tmux"}, false, false},
      {"zutty", {.term = "zutty"}, false, false},
      {"an unknown terminal", {.term = "wy60"}, false, false},
      {"the Linux console", {.term = "linux"}, false, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const TerminalProfile profile = ProfileFor(WithFades(FadeChoice::kAuto), test.environment);
    EXPECT_EQ(profile.fades, FadeRoute::kCells) << "decided only by the terminal's answer";
    EXPECT_EQ(profile.palette_if_answered, test.palette_if_answered);
    EXPECT_EQ(profile.palette_entry_by_entry, test.one_entry_at_a_time);
  }
  const TerminalEnvironment konsole{.term = "xterm-256color", .konsole_version = "221203"};
  EXPECT_EQ(ProfileFor(WithFades(FadeChoice::kPalette), konsole).fades, FadeRoute::kPalette)
      << "--fades=palette is obeyed anywhere";
  EXPECT_EQ(ProfileFor(WithFades(FadeChoice::kCells), {.term = "xterm"}).fades, FadeRoute::kCells);
}

TEST(RenderingProfileTest, TheAnswerDecidesAutoFades) {
  std::array<std::uint32_t, 16> palette{};
  palette[1] = 0xCD0000;
  ProbeAnswers answered;
  answered.answered = true;
  answered.palette = palette;
  ProbeAnswers silent;
  const struct {
    const char* name;
    TerminalEnvironment environment;
    const ProbeAnswers& answers;
    FadeRoute expected;
  } cases[] = {
      {"24-bit xterm that answered", {.term = "xterm-direct"}, answered, FadeRoute::kPalette},
      {"24-bit xterm that did not", {.term = "xterm-direct"}, silent, FadeRoute::kCells},
      {"256-colour xterm keeps its cells", {.term = "xterm-256color"}, answered, FadeRoute::kCells},
      {"konsole that answered",
       {.term = "xterm-direct", .konsole_version = "1"},
       answered,
       FadeRoute::kCells},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    TerminalProfile profile = ProfileFor(WithFades(FadeChoice::kAuto), test.environment);
    FinishProfile(profile, test.answers);
    EXPECT_EQ(profile.fades, test.expected);
    if (test.answers.palette) {
      EXPECT_EQ(profile.terminal_palette, palette);
    }
  }
}

// Rows move with a scroll region on every terminal of the xterm dialect;
// where the row that comes in is erased in the default colours (GNU screen,
// unless tmux stands in front) that row is drawn whole, and no frame is
// bracketed as synchronized output, which GNU screen does not take. A BBS terminal's
// rows move, with IL and DL, only where its device attributes name CTerm,
// which also gets ICH and the music mode that makes a bare CSI M DL.
TEST(RenderingProfileTest, RowsMoveWhereTheTerminalIsKnownToMoveThemAsItDoes) {
  const ProbeAnswers cterm = Answered(kCtermAttributes);
  const ProbeAnswers vt100 = Answered("?1;0");
  const ProbeAnswers silent;
  const ProfileRequest door = DoorRequest();
  const ProfileRequest cp437 = WithFades(FadeChoice::kAuto, CharsetChoice::kCp437);
  TerminalDialect screen = kXtermDialect;
  screen.incoming_row_in_default_colours = true;
  screen.synchronized_output = false;  // GNU screen takes no DEC mode 2026
  TerminalDialect bbs_in_screen = kAnsiBbsDialect;
  bbs_in_screen.incoming_row_in_default_colours = true;
  const struct {
    const char* name;
    ProfileRequest request;
    TerminalEnvironment environment;
    const ProbeAnswers& answers;
    TerminalDialect expected;
  } cases[] = {
      {"xterm", {}, {.term = "xterm-256color"}, silent, kXtermDialect},
      {"xterm saying CTerm's words", {}, {.term = "xterm-256color"}, cterm, kXtermDialect},
      {"tmux", {}, {.term = "screen-256color", .tmux = "/tmp/t,1,0"}, silent, kXtermDialect},
      {"GNU screen by TERM", {}, {.term = "screen-256color"}, silent, screen},
      {"GNU screen by STY", {}, {.term = "xterm", .sty = "1.pts-0"}, silent, screen},
      {"GNU screen by TERM_PROGRAM",
       {},
       {.term = "xterm", .term_program = "screen"},
       silent,
       screen},
      {"tmux in front of GNU screen",
       {},
       {.term = "xterm", .tmux = "/tmp/t,1,0", .sty = "1.pts-0"},
       silent,
       kXtermDialect},
      {"a BBS host's name, silent", {}, {.term = "pc3"}, silent, kAnsiBbsDialect},
      {"a BBS host's name, another answers", {}, {.term = "pc3"}, vt100, kAnsiBbsDialect},
      {"a BBS host's name, CTerm answers", {}, {.term = "pc3"}, cterm, kCtermDialect},
      {"named CTerm, CTerm answers", {}, {.term = "syncterm"}, cterm, kCtermDialect},
      {"--cp437, CTerm answers", cp437, {.term = "xterm"}, cterm, kCtermDialect},
      {"a door to a caller named CTerm", door, {.term = "syncterm"}, silent, kAnsiBbsDialect},
      {"a BBS terminal in GNU screen", {}, {.term = "pc3", .sty = "1.pts-0"}, cterm, bbs_in_screen},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    TerminalProfile profile = ProfileFor(test.request, test.environment);
    FinishProfile(profile, test.answers);
    EXPECT_EQ(profile.dialect, test.expected);
  }
}

TEST(TerminalUndoTest, GivesBackWhatWasChanged) {
  std::array<std::uint32_t, 16> palette{};
  for (std::size_t entry = 0; entry < 16; ++entry)
    palette[entry] = static_cast<std::uint32_t>(entry * 0x111111);
  std::string all_by_name, saved_one_each, saved_together;
  for (int entry = 0; entry < 16; ++entry) {
    all_by_name += "\x1b]104;" + std::to_string(entry) + "\x1b\\";
  }
  const auto hex = [](std::uint32_t rgb) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x/%02x/%02x", rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
    return std::string(text);
  };
  saved_together = "\x1b]4";
  for (int entry = 0; entry < 16; ++entry) {
    // Appended, not joined with +: g++ 12 at -O3 takes a literal joined to a
    // temporary string for an overlapping copy (-Wrestrict).
    std::string entry_colour = ";";
    entry_colour += std::to_string(entry);
    entry_colour += ";rgb:";
    entry_colour += hex(palette[static_cast<std::size_t>(entry)]);
    saved_one_each += "\x1b]4" + entry_colour + "\x1b\\";
    saved_together += entry_colour;
  }
  saved_together += "\x1b\\";
  const struct {
    const char* name;
    TerminalUndo undo;
    std::string expected;
  } cases[] = {
      {"nothing", {}, ""},
      {"a scroll region", {.scroll_region = true}, "\x1b[r"},
      {"the palette", {.palette = true}, "\x1b]104\x1b\\"},
      {"the palette entry by entry",
       {.palette = true, .entry_by_entry = true},
       "\x1b]104\x1b\\" + all_by_name},
      {"the saved palette",
       {.palette = true, .terminal_palette = palette},
       "\x1b]104\x1b\\" + saved_together},
      {"the saved palette entry by entry",
       {.palette = true, .terminal_palette = palette, .entry_by_entry = true},
       "\x1b]104\x1b\\" + all_by_name + saved_one_each},
      {"a palette saved but never changed", {.terminal_palette = palette}, ""},
      {"the BBS modes",
       {.autowrap_off = true,
        .ice_colours = true,
        .synchronized_output = false,
        .cursor_shape = false},
       "\x1b[?33l\x1b[?7h"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(UndoBytes(test.undo), test.expected) << test.name;
  }
}

}  // namespace
}  // namespace host::terminal
