#pragma once
// How the emulated PC's text screen looks through the terminal host, for
// comparing what a test sees with what the program drew: the sixteen text
// colours, a cell reduced to what it shows, and whole-screen comparisons.
//
//   const e2e::Look look = e2e::LookOf(session.CellAt(6, 1));
//   EXPECT_EQ(look.paper, e2e::TextColour(7));
//   ASSERT_TRUE(session.WaitFor([&] { return e2e::FullyLit(session); }));
//   ASSERT_TRUE(e2e::WaitForItemLit(session, 4));   // Apply lit

#include <functional>
#include <optional>
#include <ostream>
#include <string_view>

#include "harness/terminal_session.hpp"

namespace e2e {

// Text colour 0-15 of the power-on palette at full brightness, as the
// renderer widens the DAC's 6-bit components.
Rgb TextColour(int colour);

// What a cell shows: a blank (code 0, 32 or 255) only its background, a full
// block only its ink, as `paper`; any other glyph both.
struct Look {
  char32_t glyph = U' ';
  Rgb ink, paper;
  friend bool operator==(const Look&, const Look&) = default;
};
std::ostream& operator<<(std::ostream& out, const Look& look);
Look LookOf(const Cell& cell);

// Every cell of the 80 x 25 picture in one of the sixteen text colours, and
// not all of them black: a fade has reached its top step. (A fade's bottom
// step is all black, which is no sign of a lit screen.)
bool FullyLit(const TerminalSession& session);

// No frame for 200 ms (within some 8 s): a fade or a slide is over. Where
// the fades are drawn in the 16 ANSI colours, every step shows text colours,
// so FullyLit alone cannot tell the last step.
bool FramesStopped(TerminalSession& session);

// The menu bar's item whose nine-cell label starts at `column` lit: the
// label's first and last cells on another paper than column 1, which the
// highlight never reaches at rest, and the cells either side of it on column
// 1's (compared with column 1, as the colours depend on TERM).
bool MenuItemLit(const TerminalSession& session, int column);

// Waits for MenuItemLit: the menu bar at rest with that item lit.
bool WaitForItemLit(TerminalSession& session, int column);

// The form's 31 answers, each given to `answer` (which types it and its
// Enter): the alias "Rust Pixel", the BBS name "Pixel Loft" and `prefix`,
// every other answer empty.
void AnswerTheForm(const std::function<void(std::string_view)>& answer, std::string_view prefix);

struct CellPosition {
  int column = 1, row = 1;
};
std::ostream& operator<<(std::ostream& out, const CellPosition& position);

// The first cell of the 80 x 25 picture that looks different on the two
// screens, if any.
std::optional<CellPosition> FirstDifference(const TerminalSession& a, const TerminalSession& b);

}  // namespace e2e
