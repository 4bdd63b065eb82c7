// The palette fades end to end: mlkapp on a pseudo-terminal under libvterm,
// as a BBS terminal with a real 16-entry palette (the harness's link applies
// OSC 4 and OSC 104 to libvterm's palette) and as a 24-bit xterm that does
// or does not answer the palette question. The fades reach every level, the
// palette and the modes are given back on every way out, and --fades=auto
// takes the palette only where the terminal answered.

#include <gtest/gtest.h>
#include <vterm_keycodes.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/bbs_stream_check.hpp"
#include "harness/screen_looks.hpp"
#include "harness/terminal_session.hpp"

#ifdef MLKAPP_PATH

namespace {

using namespace std::chrono_literals;

e2e::SessionOptions BbsTerminal(std::vector<std::string> arguments) {
  e2e::SessionOptions options;
  options.environment = {"TERM=pc3"};
  options.arguments = std::move(arguments);
  options.link = e2e::ByteLink::kBbsTerminal;
  return options;
}

// Every colour OSC 4 gave `entry` in `stream`, in order (0xRRGGBB).
std::vector<std::uint32_t> EntryValues(const std::string& stream, int entry) {
  std::vector<std::uint32_t> values;
  std::string prefix = ";";
  prefix += std::to_string(entry);
  prefix += ";rgb:";
  for (std::size_t at = stream.find("\x1b]4;"); at != std::string::npos;
       at = stream.find("\x1b]4;", at + 1)) {
    const std::size_t end = stream.find("\x1b\\", at);
    const std::string body = stream.substr(at + 3, end - at - 3);  // ";n;rgb:..;n;rgb:.."
    for (std::size_t entry_at = body.find(prefix); entry_at != std::string::npos;
         entry_at = body.find(prefix, entry_at + 1)) {
      unsigned red = 0, green = 0, blue = 0;
      if (std::sscanf(body.c_str() + entry_at + prefix.size(), "%2x/%2x/%2x", &red, &green,
                      &blue) == 3) {
        values.push_back((red << 16) | (green << 8) | blue);
      }
    }
  }
  return values;
}

TEST(PaletteFades, OnABbsTerminalTheStartUpFadeReachesEveryLevel) {
  e2e::TerminalSession session(MLKAPP_PATH, BbsTerminal({"--cp437", "--fades=palette"}));
  ASSERT_TRUE(session.WaitFor([&] { return e2e::FullyLit(session); })) << session.ScreenText();
  // The start-up fades the power-on screen out and the menu in. Light grey,
  // text colour 7 (ANSI's 7 too), falls from the DAC's 42 to black and rises
  // again in 64 steps each: every level of the component is sent each way.
  const std::vector<std::uint32_t> greys = EntryValues(session.Output(), 7);
  ASSERT_FALSE(greys.empty());
  const auto black = std::find(greys.begin(), greys.end(), 0u);
  ASSERT_NE(black, greys.end()) << "the fade-out reaches black";
  const auto last_black = std::find(greys.rbegin(), greys.rend(), 0u).base() - 1;
  EXPECT_EQ(greys.front(), 0xAAAAAAu);
  EXPECT_EQ(greys.back(), 0xAAAAAAu);
  const auto levels_between = [](auto first, auto last, bool rising) {
    std::size_t levels = 1;
    for (auto at = first + 1; at != last; ++at) {
      EXPECT_TRUE(rising ? *at >= *(at - 1) : *at <= *(at - 1)) << "a fade goes one way";
      if (*at != *(at - 1)) ++levels;
    }
    return levels;
  };
  EXPECT_GE(levels_between(greys.begin(), black + 1, false), 43u) << "42 down to 0";
  EXPECT_GE(levels_between(last_black, greys.end(), true), 43u) << "0 up to 42";
  // The emulator shows the lit menu through its palette, and the cells were
  // drawn once: the fade moved only the palette.
  EXPECT_EQ(session.CellAt(4, 1).background, e2e::TextColour(7));
  const e2e::BbsStreamReport report = e2e::CheckBbsStream(session.Output());
  EXPECT_TRUE(report.faults.empty()) << report.faults.front();
  session.Signal(SIGTERM);
  ASSERT_TRUE(session.WaitForExit());
}

// Each way out gives back the palette (OSC 104), iCE colours and autowrap,
// and nothing in the whole stream is what a BBS terminal would not take.
TEST(PaletteFades, EveryWayOutGivesThePaletteAndTheModesBack) {
  const struct {
    const char* name;
    int signal_number;  // 0: Quit from the menu
  } ways[] = {{"Quit", 0},
              {"SIGTERM", SIGTERM},
              {"SIGHUP", SIGHUP},
              {"SIGINT", SIGINT},
              {"SIGQUIT", SIGQUIT}};
  for (const auto& way : ways) {
    for (const char* fades : {"--fades=palette", "--fades=cells"}) {
      SCOPED_TRACE(std::string(way.name) + " " + fades);
      e2e::TerminalSession session(MLKAPP_PATH, BbsTerminal({"--cp437", fades}));
      ASSERT_TRUE(session.WaitFor([&] { return e2e::FullyLit(session); })) << session.ScreenText();
      if (way.signal_number == 0) {
        session.Pump(300ms);  // past the drain after the fade
        session.Key(VTERM_KEY_LEFT);
        ASSERT_TRUE(session.WaitFor([&] {
          // Quit lit at columns 70-78: compared with column 1, never lit at rest.
          const auto paper = [&](int at) { return e2e::LookOf(session.CellAt(at, 1)).paper; };
          return paper(70) != paper(1) && paper(78) != paper(1) && paper(69) == paper(1) &&
                 paper(79) == paper(1);
        })) << session.ScreenText();
        session.Pump(300ms);
        session.Key(VTERM_KEY_ENTER);
      } else {
        session.Signal(way.signal_number);
      }
      ASSERT_TRUE(session.WaitForExit());
      const e2e::BbsStreamReport report = e2e::CheckBbsStream(session.Output());
      EXPECT_TRUE(report.faults.empty()) << report.faults.front();
      EXPECT_GE(report.ice_colours_set, 1u);
      EXPECT_GE(report.autowrap_cleared, 1u);
      EXPECT_FALSE(report.ice_colours_at_end);
      EXPECT_TRUE(report.autowrap_at_end);
      for (std::size_t entry = 0; entry < 16; ++entry) {
        EXPECT_FALSE(report.palette[entry]) << "entry " << entry << " left set";
      }
    }
  }
}

// A 24-bit xterm-like terminal that answers every DA1 request (the probe's
// and those the host paces its frames with), and the palette question
// only where `palette` is given.
std::function<std::string(std::string_view)> Answering(
    std::optional<std::array<std::uint32_t, 16>> palette) {
  auto probed = std::make_shared<bool>(false);
  return [palette, probed](std::string_view output) -> std::string {
    std::string answer;
    for (std::size_t at = output.find("\x1b[c"); at != std::string_view::npos;
         at = output.find("\x1b[c", at + 1)) {
      for (int entry = 0; palette && !*probed && entry < 16; ++entry) {
        char text[48];
        const std::uint32_t rgb = (*palette)[static_cast<std::size_t>(entry)];
        std::snprintf(text, sizeof text, "\x1b]4;%d;rgb:%02x%02x/%02x%02x/%02x%02x\x1b\\", entry,
                      rgb >> 16, rgb >> 16, (rgb >> 8) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF,
                      rgb & 0xFF);
        answer += text;
      }
      *probed = true;
      answer += "\x1b[?62;22c";
    }
    return answer;
  };
}

TEST(PaletteFades, AutoTakesThePaletteOnlyWhereTheTerminalAnswersForIt) {
  std::array<std::uint32_t, 16> own{};
  for (std::size_t entry = 0; entry < 16; ++entry)
    own[entry] = static_cast<std::uint32_t>(0x102030 + entry * 0x010101);
  const struct {
    const char* name;
    std::optional<std::array<std::uint32_t, 16>> palette;
    bool palette_route;
  } cases[] = {{"a terminal that ignores OSC 4", std::nullopt, false},
               {"a terminal that answers it", own, true}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    e2e::SessionOptions options;
    options.environment = {"TERM=xterm-direct"};
    options.answer_queries = Answering(test.palette);
    e2e::TerminalSession session(MLKAPP_PATH, options);
    // This emulator keeps no palette of its own: the start-up is over once
    // the cells are fully lit, or once light grey rose again from black.
    ASSERT_TRUE(session.WaitFor([&] {
      if (!test.palette_route) return e2e::FullyLit(session);
      const std::vector<std::uint32_t> greys = EntryValues(session.Output(), 7);
      const auto black = std::find(greys.begin(), greys.end(), 0u);
      return black != greys.end() && std::find(black, greys.end(), 0xAAAAAAu) != greys.end();
    })) << session.ScreenText();
    session.Signal(SIGTERM);
    ASSERT_TRUE(session.WaitForExit());
    const std::string& output = session.Output();
    const bool palette_set = !EntryValues(output, 7).empty();
    EXPECT_EQ(palette_set, test.palette_route);
    EXPECT_EQ(output.find("38;2;") != std::string::npos, !test.palette_route)
        << "cells in 24-bit colour, or the palette's entries";
    if (test.palette_route) {
      // The end resets the palette and sets the terminal's own entries again.
      const std::size_t reset = output.rfind("\x1b]104\x1b\\");
      ASSERT_NE(reset, std::string::npos);
      const std::vector<std::uint32_t> after = EntryValues(output.substr(reset), 7);
      ASSERT_EQ(after.size(), 1u);
      EXPECT_EQ(after.front(), own[7]);
    } else {
      EXPECT_EQ(output.find("\x1b]104"), std::string::npos) << "nothing to give back";
    }
  }
}

}  // namespace

#endif  // MLKAPP_PATH
