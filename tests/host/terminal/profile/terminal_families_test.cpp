// The table of terminal families itself: each row found by its own names,
// and the rows the environment shows combined with the one TERM names.

#include "profile/terminal_families.hpp"

#include <gtest/gtest.h>

#include <string>

namespace host::terminal {
namespace {

// A row whose name another row's longer name takes, or a name given twice,
// would be dead: what the row says would never reach a profile.
TEST(TerminalFamilies, EveryNameFindsItsOwnRowAndItsVariantsToo) {
  for (const TerminalFamily& family : TerminalFamilies()) {
    for (std::string_view name : family.names) {
      SCOPED_TRACE(std::string(family.family) + ": " + std::string(name));
      std::string_view model;
      EXPECT_EQ(FamilyOfTerm(name, &model), &family);
      EXPECT_EQ(model, name);
      const std::string variant =
          std::string(name) + (family.match == NameMatch::kModel ? "-8bit" : "-256color");
      EXPECT_EQ(FamilyOfTerm(variant), &family);
    }
  }
  EXPECT_EQ(FamilyOfTerm("stterm"), nullptr) << "st is matched as a family";
  EXPECT_EQ(FamilyOfTerm("vt2200"), nullptr) << "a model no digit continues";
  EXPECT_EQ(FamilyOfTerm("pc3000"), nullptr);
  EXPECT_EQ(FamilyOfTerm(""), nullptr);
}

TEST(TerminalFamilies, WhatStandsInBetweenGoesFirst) {
  const struct {
    const char* name;
    TerminalEnvironment environment;
    PaletteKnown palette;
    IncomingRow incoming_row;
    bool bbs;
  } cases[] = {
      {"xterm alone",
       {.term = "xterm-256color"},
       PaletteKnown::kRecolours,
       IncomingRow::kUnknown,
       false},
      {"xterm in tmux",
       {.term = "xterm-256color", .tmux = "/tmp/t,1,0"},
       PaletteKnown::kNoGain,
       IncomingRow::kInPen,
       false},
      {"tmux named screen",
       {.term = "screen", .tmux = "/tmp/t,1,0"},
       PaletteKnown::kNoGain,
       IncomingRow::kInPen,
       false},
      {"GNU screen",
       {.term = "screen"},
       PaletteKnown::kNoGain,
       IncomingRow::kInDefaultColour,
       false},
      {"xterm in GNU screen",
       {.term = "xterm", .sty = "1.pts-0"},
       PaletteKnown::kNoGain,
       IncomingRow::kInDefaultColour,
       false},
      {"a VTE terminal",
       {.term = "xterm-256color", .vte_version = "7000"},
       PaletteKnown::kRecolours,
       IncomingRow::kUnknown,
       false},
      {"a VTE terminal in screen",
       {.term = "screen", .vte_version = "7000"},
       PaletteKnown::kNoGain,
       IncomingRow::kInDefaultColour,
       false},
      {"konsole",
       {.term = "xterm-256color", .konsole_version = "221203"},
       PaletteKnown::kNoGain,
       IncomingRow::kUnknown,
       false},
      {"tmux by TERM_PROGRAM",
       {.term = "xterm", .term_program = "tmux"},
       PaletteKnown::kNoGain,
       IncomingRow::kInPen,
       false},
      {"CTerm", {.term = "syncterm"}, PaletteKnown::kRecolours, IncomingRow::kUnknown, true},
      {"a BBS host's caller", {.term = "pc3"}, PaletteKnown::kUnknown, IncomingRow::kUnknown, true},
      {"unknown",
       {.term = "some-unknown-terminal"},
       PaletteKnown::kUnknown,
       IncomingRow::kUnknown,
       false},
      {"TERM unset", {}, PaletteKnown::kUnknown, IncomingRow::kUnknown, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const FamilyTraits traits = TraitsOf(test.environment);
    EXPECT_EQ(traits.palette, test.palette);
    EXPECT_EQ(traits.incoming_row, test.incoming_row);
    EXPECT_EQ(traits.bbs, test.bbs);
  }
}

}  // namespace
}  // namespace host::terminal
