#include "profile/terminal_probe.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "input/key_input.hpp"
#include "profile/terminal_profile.hpp"

namespace host::terminal {
namespace {

using Kind = TerminalReply::Kind;

TEST(TerminalProbe, TheRequestAsksWhatIsWantedAndEndsWithDeviceAttributes) {
  const std::string both = ProbeRequest({.true_colour = true, .palette = true});
  EXPECT_TRUE(both.starts_with("\x1bP+q524742\x1b\\")) << both;
  EXPECT_TRUE(both.ends_with("\x1b]4;15;?\x1b\\\x1b[c"));
  for (int entry = 0; entry < 16; ++entry) {
    EXPECT_NE(both.find("\x1b]4;" + std::to_string(entry) + ";?\x1b\\"), std::string::npos);
  }
  EXPECT_EQ(ProbeRequest({.true_colour = true, .palette = false}), "\x1bP+q524742\x1b\\\x1b[c");
  EXPECT_EQ(ProbeRequest({.true_colour = false, .palette = true}).find("\x1bP"), std::string::npos);
}

// The replies a terminal model gives, read through the real key input, so a
// reply is split and delimited as the decoder does it.
ProbeAnswers Read(std::string_view bytes, bool* over = nullptr) {
  KeyInput input;
  input.Feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  ProbeReading reading;
  bool ended = false;
  for (const TerminalReply& reply : input.TakeReplies())
    ended = reading.Take(reply) || ended;
  if (over != nullptr) *over = ended;
  return reading.Answers();
}

TEST(TerminalProbe, TwentyFourBitColourOnlyOnAClearYes) {
  const struct {
    const char* what;
    std::string_view replies;
    bool true_colour;
  } cases[] = {
      {"known, with a value", "\x1bP1+r524742=382F382F38\x1b\\\x1b[?62;22c", true},
      {"known, no value", "\x1bP1+r524742\x1b\\\x1b[?62;22c", true},
      {"ended by BEL", "\x1bP1+r524742=38\a\x1b[?62c", true},
      {"unknown to it", "\x1bP0+r524742\x1b\\\x1b[?62;22c", false},
      {"another capability", "\x1bP1+r636F6C6F7273=323536\x1b\\\x1b[?62c", false},
      {"a DECRQSS answer", "\x1bP1$r0m\x1b\\\x1b[?62c", false},
      {"a name that only starts the same", "\x1bP1+r5247424C\x1b\\\x1b[?62c", false},
      {"DA1 only", "\x1b[?64;1;22c", false},
      {"nothing at all", "", false},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(Read(test.replies).true_colour, test.true_colour) << test.what;
  }
}

TEST(TerminalProbe, TheDeviceAttributesAnswerEndsTheProbe) {
  const struct {
    const char* what;
    std::string_view replies;
    bool over;
    const char* attributes;
  } cases[] = {
      {"an xterm", "\x1b[?64;1;2;6;9;15;18;21;22c", true, "?64;1;2;6;9;15;18;21;22"},
      {"a BBS terminal", "\x1b[=67;84;101;114;109;1;316c", true, "=67;84;101;114;109;1;316"},
      {"secondary attributes only", "\x1b[>1;10;0c", false, ""},
      {"a cursor report", "\x1b[12;40R", false, ""},
      {"palette answers only", "\x1b]4;1;rgb:aaaa/0000/0000\x1b\\", false, ""},
  };
  for (const auto& test : cases) {
    bool over = false;
    const ProbeAnswers answers = Read(test.replies, &over);
    EXPECT_EQ(over, test.over) << test.what;
    EXPECT_EQ(answers.answered, test.over) << test.what;
    EXPECT_EQ(answers.device_attributes, test.attributes) << test.what;
  }
}

std::string PaletteReplies(int first, int last, const char* terminator = "\x1b\\") {
  std::string replies;
  for (int entry = first; entry <= last; ++entry) {
    replies += "\x1b]4;" + std::to_string(entry) + ";rgb:" + (entry % 2 ? "ffff" : "0000") +
               "/8080/" + std::to_string(entry % 10) + std::to_string(entry % 10) + terminator;
  }
  return replies;
}

TEST(TerminalProbe, ThePaletteCountsOnlyWhenAllSixteenEntriesAnswered) {
  const ProbeAnswers all = Read(PaletteReplies(0, 15) + "\x1b[?62c");
  ASSERT_TRUE(all.palette);
  EXPECT_EQ((*all.palette)[0], 0x008000u);
  EXPECT_EQ((*all.palette)[1], 0xFF8011u);
  EXPECT_EQ((*all.palette)[15], 0xFF8055u);
  ASSERT_TRUE(Read(PaletteReplies(8, 15, "\a") + PaletteReplies(0, 7) + "\x1b[?62c").palette);

  EXPECT_FALSE(Read(PaletteReplies(0, 14) + "\x1b[?62c").palette) << "entry 15 missing";
  EXPECT_FALSE(Read(PaletteReplies(0, 14) + PaletteReplies(14, 14) + "\x1b[?62c").palette)
      << "an entry twice is not two entries";
}

TEST(TerminalProbe, PaletteColoursInEveryWidthAndMalformedOnesLeftOut) {
  const struct {
    std::string_view colour;
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {"rgb:ffff/0000/8080", 0xFF0080},
      {"rgb:ff/00/80", 0xFF0080},
      {"rgb:f/0/8", 0xFF0088},
      {"rgb:fff/000/800", 0xFF0080},
      {"rgb:AbCd/0001/FFFE", 0xAB00FF},
      {"rgb:ffff/0000", std::nullopt},
      {"rgb:ffff/0000/8080/1", std::nullopt},
      {"rgb:fffff/0/0", std::nullopt},
      {"rgb:/0/0", std::nullopt},
      {"rgb:gg/0/0", std::nullopt},
      {"rgbi:1/0/0", std::nullopt},
      {"#ff0080", std::nullopt},
  };
  for (const auto& test : cases) {
    // Entry 3 carries the colour under test; the other fifteen are plain.
    const std::string replies = PaletteReplies(0, 2) + "\x1b]4;3;" + std::string(test.colour) +
                                "\x1b\\" + PaletteReplies(4, 15) + "\x1b[?62c";
    const ProbeAnswers answers = Read(replies);
    std::optional<std::uint32_t> found;
    if (answers.palette) found = (*answers.palette)[3];
    EXPECT_EQ(found, test.expected) << test.colour;
  }
  EXPECT_FALSE(Read(PaletteReplies(0, 14) + "\x1b]4;16;rgb:0/0/0\x1b\\\x1b[?62c").palette);
}

TEST(TerminalProbe, TheProfileSaysWhatToAskAndTakesTheAnswers) {
  const struct {
    const char* what;
    ColourChoice colours;
    FadeChoice fades;
    const char* term;
    const char* colorterm;
    ProbeQuestions expected;
  } cases[] = {
      {"256 by name",
       ColourChoice::kDetect,
       FadeChoice::kAuto,
       "xterm-256color",
       nullptr,
       {true, true}},
      {"24-bit by COLORTERM",
       ColourChoice::kDetect,
       FadeChoice::kAuto,
       "xterm-256color",
       "truecolor",
       {false, true}},
      {"24-bit by name",
       ColourChoice::kDetect,
       FadeChoice::kPalette,
       "xterm-direct",
       nullptr,
       {false, true}},
      {"16 by name", ColourChoice::kDetect, FadeChoice::kAuto, "screen", nullptr, {true, true}},
      {"the Linux console",
       ColourChoice::kDetect,
       FadeChoice::kAuto,
       "linux",
       nullptr,
       {false, true}},
      {"colours given",
       ColourChoice::k256,
       FadeChoice::kAuto,
       "xterm-256color",
       nullptr,
       {false, true}},
      {"fades in the cells",
       ColourChoice::kDetect,
       FadeChoice::kCells,
       "xterm-256color",
       nullptr,
       {true, false}},
      {"nothing to ask",
       ColourChoice::k16,
       FadeChoice::kCells,
       "xterm-256color",
       nullptr,
       {false, false}},
  };
  for (const auto& test : cases) {
    ProfileRequest options;
    options.colours = test.colours;
    options.fades = test.fades;
    const TerminalProfile profile = ProfileFor(options, test.term, test.colorterm);
    EXPECT_EQ(profile.probe, test.expected) << test.what;
  }
  ProfileRequest door;
  door.door = true;
  EXPECT_FALSE(ProfileFor(door, "xterm-256color", nullptr).probe.Any())
      << "a board in between may not pass the answers back";

  TerminalProfile asked = ProfileFor(ProfileRequest{}, "xterm-256color", nullptr);
  FinishProfile(asked, Read("\x1bP1+r524742\x1b\\" + PaletteReplies(0, 15) + "\x1b[?62c"));
  EXPECT_EQ(asked.colours, ColourDepth::kTrueColour);
  EXPECT_TRUE(asked.terminal_palette);

  TerminalProfile silent = ProfileFor(ProfileRequest{}, "xterm-256color", nullptr);
  FinishProfile(silent, ProbeAnswers{});
  EXPECT_EQ(silent.colours, ColourDepth::k256);
  EXPECT_FALSE(silent.terminal_palette);

  // A yes to a question not asked changes nothing: --colours stands.
  ProfileRequest forced;
  forced.colours = ColourChoice::k16;
  TerminalProfile given = ProfileFor(forced, "xterm-256color", nullptr);
  FinishProfile(given, Read("\x1bP1+r524742\x1b\\\x1b[?62c"));
  EXPECT_EQ(given.colours, ColourDepth::k16);
}

TEST(TerminalProbe, KeysAmongTheRepliesStayKeys) {
  KeyInput input;
  const std::string_view bytes = "a\x1bP1+r524742\x1b\\b\x1b[?62;22c\r";
  input.Feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  EXPECT_EQ(input.TakeReplies().size(), 2u);
  EXPECT_EQ(input.BacklogSize(), 3u) << "a, b and Enter";
}

}  // namespace
}  // namespace host::terminal
