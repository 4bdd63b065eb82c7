// The tools the BBS tests read the program's output with: the link that turns
// code page 437 into what a UTF-8 emulator shows (as a BBS terminal or a
// converting BBS host would), and the check of a stream against the BBS
// terminal's manual. Each is shown faults it must find and streams it must
// pass, so a test built on them can fail.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/bbs_stream_check.hpp"
#include "harness/cp437_link.hpp"
#include "harness/screen_looks.hpp"
#include "harness/terminal_session.hpp"
#include "support/scratch_directory.hpp"

namespace e2e {
namespace {

TEST(Cp437Link, DrawsEachByteAsItsGlyphAndPassesControlSequences) {
  struct Case {
    const char* name;
    ByteLink link;
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"blocks and shades", ByteLink::kBbsTerminal, "\xdb\xb1\xdf", "\u2588\u2592\u2580"},
      {"a colour and a move pass", ByteLink::kBbsTerminal, "\x1b[1;37;44m\x1b[25;80H\xc4",
       "\x1b[1;37;44m\x1b[25;80H\u2500"},
      {"a terminal draws symbols 1-31 but its controls", ByteLink::kBbsTerminal,
       "\x01\x18\x19\x7f\r\n\x08\x07", "\u263a\u2191\u2193\u2302\r\n\x08\x07"},
      {"a host leaves 0-127 as ASCII", ByteLink::kConvertingHost,
       "\x01\x18\x7f"
       "A\xdb",
       "\x01\x18\x7f"
       "A\u2588"},
      {"an OSC passes whole, ended by ST", ByteLink::kBbsTerminal,
       "\x1b]4;1;rgb:aa/00/00\x1b\\\xfe", "\x1b]4;1;rgb:aa/00/00\x1b\\\u25a0"},
      {"an OSC ended by BEL", ByteLink::kBbsTerminal, "\x1b]104\x07\x01", "\x1b]104\x07\u263a"},
      {"UTF-8 terminal: untouched", ByteLink::kUtf8, "\xdb\x01", "\xdb\x01"},
  };
  for (const Case& c : cases) {
    Cp437Link link(c.link);
    EXPECT_EQ(link.ToEmulator(c.in), c.out) << c.name;
  }
  // A sequence cut between two reads keeps its state.
  Cp437Link link(ByteLink::kBbsTerminal);
  EXPECT_EQ(link.ToEmulator("\x1b[3"), "\x1b[3");
  EXPECT_EQ(link.ToEmulator("1m\x01"), "1m\u263a");
}

TEST(Cp437Link, FollowsIceColoursAndThePaletteAsABbsTerminalDoes) {
  Cp437Link link(ByteLink::kBbsTerminal);
  EXPECT_FALSE(link.IceColours());
  link.ToEmulator(
      "\x1b[?33h\x1b]4;1;rgb:ff/80/00\x1b\\\x1b]4;2;rgb:0/a/f;15;rgb:ffff/0000/8000\x07");
  EXPECT_TRUE(link.IceColours());
  const std::vector<Cp437Link::PaletteChange> set = link.TakePaletteChanges();
  ASSERT_EQ(set.size(), 3u);
  EXPECT_EQ(set[0].entry, 1);
  EXPECT_EQ(set[0].colour, 0xff8000u);
  EXPECT_EQ(set[1].entry, 2);
  EXPECT_EQ(set[1].colour, 0x00aaffu) << "one hex digit a component";
  EXPECT_EQ(set[2].entry, 15);
  EXPECT_EQ(set[2].colour, 0xff0080u) << "four hex digits a component";
  EXPECT_TRUE(link.TakePaletteChanges().empty());
  link.ToEmulator("\x1b]104;3\x07\x1b[?33l\x1b]4;16;rgb:00/00/00\x07");
  const std::vector<Cp437Link::PaletteChange> reset = link.TakePaletteChanges();
  ASSERT_EQ(reset.size(), 1u) << "entry 16 is beyond the 16-entry palette";
  EXPECT_EQ(reset[0].entry, 3);
  EXPECT_FALSE(reset[0].colour);
  EXPECT_FALSE(link.IceColours());
  link.ToEmulator("\x1b]104\x07");
  EXPECT_EQ(link.TakePaletteChanges().size(), 16u);
}

// The session shows a stream as the BBS terminal would: the VGA's colours, a
// bold foreground bright, with iCE colours a blinking background bright, and
// OSC 4 re-colouring what is drawn. `cat` writes the stream to the terminal.
TEST(Cp437Link, ASessionShowsTheStreamAsABbsTerminal) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "bbs-terminal");
  test_support::WriteBytes("stream.ans",
                           "\x1b[0;31;40mA\x1b[1;31mB\x1b[0;5;37;44m\xdb\x1b[?33hC"
                           "\x1b[0;37;44mD\x1b]4;4;rgb:00/00/55\x1b\\");
  SessionOptions options;
  options.arguments = {(scratch.Path() / "stream.ans").string()};
  options.link = ByteLink::kBbsTerminal;
  TerminalSession session("/bin/cat", options);
  ASSERT_TRUE(session.WaitForExit());
  EXPECT_EQ(session.Text(1, 1, 5), "AB\u2588CD");
  EXPECT_EQ(session.CellAt(1, 1).foreground, TextColour(4)) << "ANSI red is the VGA's colour 4";
  EXPECT_EQ(session.CellAt(2, 1).foreground, TextColour(12)) << "bold red is bright red";
  EXPECT_EQ(session.CellAt(4, 1).background, TextColour(9)) << "iCE: blink gives light blue";
  EXPECT_FALSE(session.CellAt(4, 1).blink);
  EXPECT_EQ(session.CellAt(3, 1).background, TextColour(9)) << "iCE is how cells are shown";
  EXPECT_EQ(session.CellAt(1, 1).background, TextColour(0));
  const Rgb dimmed{0, 0, 0x55};
  EXPECT_EQ(session.CellAt(5, 1).background, dimmed) << "OSC 4 re-coloured a drawn cell";
}

TEST(Cp437Link, KeysReachTheProgramAsCodePage437) {
  Cp437Link link(ByteLink::kConvertingHost);
  EXPECT_EQ(link.ToProgram("a\u00e9\x1b[A"), "a\x82\x1b[A");
  EXPECT_EQ(link.ToProgram("\xc3"), "");  // cut in the middle of é
  EXPECT_EQ(link.ToProgram("\xa9\u4e2d"), "\x82") << "a character without a twin is dropped";
}

struct StreamCase {
  const char* name;
  std::string stream;
  std::vector<std::string> faults;  // a part of each fault's message, in order
  bool ice_at_end;
  bool autowrap_at_end;
};

TEST(BbsStreamCheck, FindsWhatABbsTerminalDoesNotTakeAsMeant) {
  const std::string good_start = "\x1b[?7l\x1b[?33h\x1b[0m\x1b[H\x1b[2J";
  const std::string good_end = "\x1b[0m\x1b[?33l\x1b[?7h\x1b[?25h\x1b[20;1H";
  const std::vector<StreamCase> cases = {
      {"a whole good session",
       good_start + "\x1b[1;37;44m\xdb\x1b[25;80H\xdc\x1b[5;40m \x1b]4;1;rgb:00/00/aa\x1b\\" +
           good_end,
       {},
       false,
       true},
      {"UTF-8 blocks", "\xe2\x96\x88", {"UTF-8 sequence of U+2588"}, false, true},
      {"bright colours the BBS way are fine, SGR 90-107 are not",
       "\x1b[1;33m\x1b[93m\x1b[0;104m",
       {"SGR 93", "SGR 104"},
       false,
       true},
      {"256 and 24-bit colour",
       "\x1b[38;5;21m\x1b[48;2;0;0;170m",
       {"SGR 38", "SGR 48"},
       false,
       true},
      {"row 25, column 80 with autowrap on",
       "\x1b[25;80H\xdb",
       {"scrolls the screen"},
       false,
       true},
      {"row 25, column 80 once autowrap is off", "\x1b[?7l\x1b[25;80H\xdb", {}, false, false},
      {"a glyph run that wraps into row 25 is fine", "\x1b[24;80H\xdb\xdb", {}, false, true},
      {"a run that reaches column 80 of row 25",
       "\x1b[25;79H\xdb\xdb",
       {"scrolls the screen"},
       false,
       true},
      {"a line feed on the last row", "\x1b[25;1H\n", {"line feed on the last row"}, false, true},
      {"the report after the modes are given back scrolls as any text",
       "\x1b[?7l\x1b[25;80H\xdb\x1b[?7h\x1b[25;1HRuntime error\r\n\r\n",
       {},
       false,
       true},
      {"but a scroll before they were taken is a fault",
       "\x1b[25;80H\xdb\x1b[?7l\x1b[?7h",
       {"scrolls the screen"},
       false,
       true},
      {"synchronized output is not in the manual", "\x1b[?2026h", {"mode 2026"}, false, true},
      {"nor is the cursor style", "\x1b[0 q", {"is not in the BBS terminal's manual"}, false, true},
      {"nor a window title", "\x1b]0;hi\x07", {"OSC 0;hi"}, false, true},
      {"iCE colours left on", "\x1b[?33h", {}, true, true},
      {"a stream cut inside a sequence", "\x1b[3", {"ends inside a control sequence"}, false, true},
  };
  for (const StreamCase& c : cases) {
    const BbsStreamReport report = CheckBbsStream(c.stream);
    ASSERT_EQ(report.faults.size(), c.faults.size()) << c.name << ": " << [&] {
      std::string all;
      for (const std::string& fault : report.faults)
        all += "\n  " + fault;
      return all;
    }();
    for (std::size_t index = 0; index < c.faults.size(); ++index) {
      EXPECT_NE(report.faults[index].find(c.faults[index]), std::string::npos)
          << c.name << ": " << report.faults[index];
    }
    EXPECT_EQ(report.ice_colours_at_end, c.ice_at_end) << c.name;
    EXPECT_EQ(report.autowrap_at_end, c.autowrap_at_end) << c.name;
  }
}

TEST(BbsStreamCheck, ReadsAStreamAsEachKindOfBbsTerminalWould) {
  const BbsTerminal ignores_autowrap_off{.heeds_autowrap_off = false};
  const BbsTerminal no_palette{.palette = false};
  const BbsTerminal utf8{.utf8_glyphs = true};
  const BbsTerminal ansi_sys{.cterm = false};
  const BbsTerminal cterm_all_music{.music_at_csi_m = true};
  const BbsTerminal other_music{.cterm = false, .music_at_csi_m = true};
  const struct {
    const char* name;
    BbsTerminal terminal;
    std::string stream;
    std::vector<std::string> faults;  // a part of each fault's message, in order
  } cases[] = {
      {"CHA, on any", {}, "\x1b[5G", {"CHA"}},
      {"the last cell once autowrap is off, on one that ignores it",
       ignores_autowrap_off,
       "\x1b[?7l\x1b[25;80H\xdb",
       {"ignores CSI ? 7 l"}},
      {"the last cell inserted, on one that ignores it",
       ignores_autowrap_off,
       "\x1b[?7l\x1b[25;79H\xdb\x1b[25;79H\x1b[@\xdc",
       {}},
      {"column 80 of row 24 wraps into row 25, on one that ignores it",
       ignores_autowrap_off,
       "\x1b[?7l\x1b[24;80H\xdb\x1b[25;1H\xdb",
       {}},
      {"a palette entry, on one without a palette",
       no_palette,
       "\x1b]4;1;rgb:00/00/aa\x1b\\",
       {"printed as text"}},
      {"the palette's reset too", no_palette, "\x1b]104\x1b\\", {"printed as text"}},
      {"UTF-8 glyphs, on one that takes them", utf8, "\xe2\x96\x88\xe2\x96\x80", {}},
      {"IL, DL and ICH, on one without them",
       ansi_sys,
       "\x1b[5H\x1b[L\x1b[M\x1b[@",
       {"not in ANSI.SYS", "not in ANSI.SYS", "not in ANSI.SYS"}},
      {"a bare DL, on CTerm in its all-music mode", cterm_all_music, "\x1b[M", {"ANSI music"}},
      {"a DL after the music mode is chosen", cterm_all_music, "\x1b[=0M\x1b[M\x1b[=1M\x1b[M", {}},
      {"a DL after the all-music mode is chosen", {}, "\x1b[=2M\x1b[M", {"ANSI music"}},
      {"the music mode, on one that is not CTerm",
       other_music,
       "\x1b[=0M",
       {"not in the BBS terminal's manual"}},
      {"a UTF-8 glyph in the last cell still scrolls",
       utf8,
       "\x1b[25;80H\xe2\x96\x88",
       {"scrolls the screen"}},
  };
  for (const auto& c : cases) {
    const BbsStreamReport report = CheckBbsStream(c.stream, c.terminal);
    ASSERT_EQ(report.faults.size(), c.faults.size()) << c.name;
    for (std::size_t index = 0; index < c.faults.size(); ++index) {
      EXPECT_NE(report.faults[index].find(c.faults[index]), std::string::npos)
          << c.name << ": " << report.faults[index];
    }
  }
}

TEST(BbsStreamCheck, TellsWhetherThePaletteIsBackAtRest) {
  struct Case {
    const char* name;
    std::string stream;
    bool at_rest;
  };
  const std::vector<Case> cases = {
      {"never set", "\x1b[0m", true},
      {"faded to black", "\x1b]4;1;rgb:00/00/00\x1b\\", false},
      {"red at its resting value", "\x1b]4;1;rgb:aa/00/00\x1b\\", true},
      {"brown, not dark yellow", "\x1b]4;3;rgb:aa/55/00\x07", true},
      {"dark yellow is not at rest", "\x1b]4;3;rgb:aa/aa/00\x07", false},
      {"faded, then reset", "\x1b]4;9;rgb:00/00/00\x07\x1b]104\x07", true},
      {"faded, the other entry reset", "\x1b]4;9;rgb:00/00/00\x07\x1b]104;8\x07", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckBbsStream(c.stream).PaletteAtRest(), c.at_rest) << c.name;
  }
}

}  // namespace
}  // namespace e2e
