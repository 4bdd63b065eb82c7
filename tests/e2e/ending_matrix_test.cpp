// The whole program ended in each of its busy states, by each signal that
// ends it and by Ctrl-C: the terminal is always given back as it was, the
// exit status is the right one and no file is left behind, but the answers
// a hang-up or a terminate signal saves from the form. And resizes in
// those states: the picture comes back exactly as an undisturbed run shows it.

#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "harness/screen_looks.hpp"
#include "harness/terminal_session.hpp"
#include "support/scratch_directory.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const e2e::Rgb kBlack = e2e::TextColour(0);
const e2e::Rgb kGrey = e2e::TextColour(7);

enum class State { kFading, kSliding, kTyping, kViewing };
// How the program is ended: a signal, or Ctrl-C typed (0).
using Ending = int;
constexpr Ending kCtrlC = 0;

std::string Name(State state) {
  switch (state) {
    case State::kFading:
      return "Fading";
    case State::kSliding:
      return "Sliding";
    case State::kTyping:
      return "Typing";
    case State::kViewing:
      return "Viewing";
  }
  return "";
}

std::string EndingName(Ending ending) {
  if (ending == kCtrlC) return "CtrlC";
  std::string name = "Sig";
  for (const char* letter = sigabbrev_np(ending); *letter != '\0'; ++letter)
    name += static_cast<char>(name.size() == 3 ? *letter : std::tolower(*letter));
  return name;
}

void PrintTo(State state, std::ostream* out) {
  *out << Name(state);
}

// A hang-up or a terminate signal while the form is being filled in saves the
// answers typed so far; Ctrl-C, SIGINT and the others leave without them.
bool SavesTheAnswers(State state, Ending ending) {
  return state == State::kTyping && (ending == SIGHUP || ending == SIGTERM);
}

// The dead letter of a form with "ab" typed in its first field: the 41 lines
// of an empty application with that one answer.
std::string DeadLetterWithAb() {
  std::string text = test_support::ReadBytes(fs::path(__FILE__).parent_path() /
                                             "../application/golden" / "empty_answers.app");
  const std::string alias = "Alias              : ";
  const std::size_t at = text.find(alias + "\r\n");
  if (at == std::string::npos) return "";
  return text.insert(at + alias.size(), "ab");
}

// The menu's item label from `column` (nine cells) lit: white on grey.
bool ItemLit(const e2e::TerminalSession& session, int column) {
  for (int at = column; at < column + 9; ++at) {
    if (e2e::LookOf(session.CellAt(at, 1)).paper != kGrey) return false;
  }
  return true;
}

bool MenuAtRest(const e2e::TerminalSession& session, int column) {
  return ItemLit(session, column) && e2e::FullyLit(session);
}

// A working directory of its own, empty at the start, for each run.
class FreshDirectory {
 public:
  const fs::path& Path() const { return scratch_.Path(); }
  bool Empty() const { return fs::is_empty(scratch_.Path()); }

 private:
  test_support::ScratchDirectory scratch_{"/tmp", "mlkapp-e2e"};
};

e2e::SessionOptions In(const FreshDirectory& directory) {
  e2e::SessionOptions options;
  options.working_directory = directory.Path();
  return options;
}

// Takes the program from its start to `state`, at a moment when the state
// has begun and is still going on. Fails the test when it cannot.
void Reach(e2e::TerminalSession& session, State state) {
  switch (state) {
    case State::kFading:
      // The menu's fade-in has begun: Apply's bar is lit, but not yet grey.
      ASSERT_TRUE(session.WaitFor([&] {
        const e2e::Rgb paper = e2e::LookOf(session.CellAt(6, 1)).paper;
        return paper != kBlack && paper != kGrey;
      })) << session.ScreenText();
      return;
    case State::kSliding:
      ASSERT_TRUE(session.WaitFor([&] { return MenuAtRest(session, 4); })) << session.ScreenText();
      session.Key(VTERM_KEY_RIGHT);
      // The bar has left Apply's label and is not yet on Areas'.
      ASSERT_TRUE(session.WaitFor([&] {
        return e2e::LookOf(session.CellAt(13, 1)).paper == kGrey && !ItemLit(session, 15);
      })) << session.ScreenText();
      return;
    case State::kTyping:
      ASSERT_TRUE(session.WaitFor([&] { return MenuAtRest(session, 4); })) << session.ScreenText();
      session.Key(VTERM_KEY_ENTER);
      ASSERT_TRUE(session.WaitFor([&] {
        return session.GetCursor().visible && e2e::FullyLit(session);
      })) << session.ScreenText();
      session.Type("ab");
      ASSERT_TRUE(session.WaitFor([&] {
        const e2e::Cursor cursor = session.GetCursor();
        return cursor.column > 2 && session.Text(cursor.column - 2, cursor.row, 2) == "ab";
      })) << session.ScreenText();
      return;
    case State::kViewing:
      ASSERT_TRUE(session.WaitFor([&] { return MenuAtRest(session, 4); })) << session.ScreenText();
      session.Key(VTERM_KEY_RIGHT);
      ASSERT_TRUE(session.WaitFor([&] { return MenuAtRest(session, 15); })) << session.ScreenText();
      session.Pump(200ms);  // the move ends by draining the keyboard
      session.Key(VTERM_KEY_ENTER);
      ASSERT_TRUE(session.WaitFor([&] {
        return !ItemLit(session, 15) && !session.GetCursor().visible && e2e::FullyLit(session);
      })) << session.ScreenText();
      return;
  }
}

// From State::kTyping ("ab" in the first of the form's 31 inputs): Enter on
// that input and the 29 after it, then `prefix` typed in the last and entered.
void FinishTheForm(e2e::TerminalSession& session, std::string_view prefix) {
  for (int input = 1; input <= 30; ++input) {
    session.Key(VTERM_KEY_ENTER);
    session.Pump(25ms);
  }
  session.Type(prefix);  // the prefix, the last input
  session.Pump(25ms);
  session.Key(VTERM_KEY_ENTER);
}

// A standard error nobody reads (a full pipe) never holds off an ending: a
// SIGTERM in the form whose answers no place takes (every file write fails)
// shows them as a failed write does and ends within 3 s, the report to
// standard error dropped rather than waited on.
TEST(EndingStalls, AFullStandardErrorNeverHoldsOffTheEnding) {
  FreshDirectory directory;
  e2e::SessionOptions options = In(directory);
  options.error_full = true;
  options.file_size_limit = 0;  // no place takes the answers
  e2e::TerminalSession session(MLKAPP_PATH, options);
  ASSERT_NO_FATAL_FAILURE(Reach(session, State::kTyping));
  const auto signalled = std::chrono::steady_clock::now();
  session.Signal(SIGTERM);
  const std::optional<e2e::ExitStatus> status = session.WaitForExit(10s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 3s);
  EXPECT_TRUE(status->KilledBy(SIGTERM)) << *status;
  // The salvage's lines, the last of them still on the screen.
  EXPECT_NE(session.ScreenText().find("BBS INFORMATION"), std::string::npos)
      << session.ScreenText();
  EXPECT_TRUE(e2e::SameModes(session.InitialModes(), session.CurrentModes()));
}

// The same from a signal handler: a hang-up at the menu after the form went
// to a name of its own (--no-clobber, the name taken) says so on a standard
// error nobody reads, and ends all the same.
TEST(EndingStalls, AFullStandardErrorNeverHoldsOffAHandlersReport) {
  FreshDirectory directory;
  test_support::WriteBytes(directory.Path() / "PFX-mlk!.app", "an earlier one");
  e2e::SessionOptions options = In(directory);
  options.arguments = {"--no-clobber"};
  options.error_full = true;
  e2e::TerminalSession session(MLKAPP_PATH, options);
  ASSERT_NO_FATAL_FAILURE(Reach(session, State::kTyping));  // "ab" in the first of 31 inputs
  FinishTheForm(session, "PFX");
  ASSERT_TRUE(session.WaitFor([&] { return MenuAtRest(session, 4); })) << session.ScreenText();
  ASSERT_TRUE(fs::exists(directory.Path() / "PFX-2-mlk!.app"));
  const auto signalled = std::chrono::steady_clock::now();
  session.Signal(SIGHUP);
  const std::optional<e2e::ExitStatus> status = session.WaitForExit(10s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 3s);
  EXPECT_TRUE(status->KilledBy(SIGHUP)) << *status;
}

// The last second of a form: a hang-up in the fade-out after the prefix's
// Enter, before the file is written, keeps the complete form whole under its
// own name, not as a dead letter.
TEST(EndingLastSecond, AHangUpInTheFadeOutAfterTheLastAnswerWritesTheFormWhole) {
  FreshDirectory directory;
  e2e::TerminalSession session(MLKAPP_PATH, In(directory));
  ASSERT_NO_FATAL_FAILURE(Reach(session, State::kTyping));  // "ab" in the first of 31 inputs
  FinishTheForm(session, "PFX");
  session.Pump(300ms);  // the fade-out of 768 ms has begun
  session.Signal(SIGHUP);
  const std::optional<e2e::ExitStatus> status = session.WaitForExit();
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(status->KilledBy(SIGHUP)) << *status;
  EXPECT_EQ(test_support::Entries(directory.Path()), std::vector<std::string>{"PFX-mlk!.app"});
  const std::string text = test_support::ReadBytes(directory.Path() / "PFX-mlk!.app");
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 41u) << text;
  EXPECT_NE(text.find("Alias              : ab\r\n"), std::string::npos) << text;
}

class EndingMatrix : public ::testing::TestWithParam<std::tuple<State, Ending>> {};

TEST_P(EndingMatrix, RestoresTheTerminalEndsRightAndLeavesOnlyTheAnswers) {
  const auto [state, ending] = GetParam();
  FreshDirectory directory;
  e2e::TerminalSession session(MLKAPP_PATH, In(directory));
  ASSERT_NO_FATAL_FAILURE(Reach(session, state));

  if (ending == kCtrlC) {
    session.Char('c', VTERM_MOD_CTRL);
  } else {
    session.Signal(ending);
  }
  const std::optional<e2e::ExitStatus> status = session.WaitForExit();
  ASSERT_TRUE(status) << "still running" << session.ScreenText();
  if (ending == kCtrlC) {
    EXPECT_TRUE(status->ExitedWith(255)) << *status;
    EXPECT_NE(session.ScreenText().find("^C"), std::string::npos) << session.ScreenText();
  } else {
    EXPECT_TRUE(status->KilledBy(ending)) << *status;
  }

  EXPECT_TRUE(e2e::SameModes(session.InitialModes(), session.CurrentModes()))
      << "before: " << e2e::DescribeModes(session.InitialModes())
      << "\nafter:  " << e2e::DescribeModes(session.CurrentModes());
  const e2e::Cursor cursor = session.GetCursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.shape, e2e::CursorShape::kBlock);
  EXPECT_TRUE(cursor.blinking);
  EXPECT_TRUE(session.PenIsDefault());
  EXPECT_FALSE(session.SynchronizedOutputOn());
  if (SavesTheAnswers(state, ending)) {
    EXPECT_EQ(test_support::Entries(directory.Path()), std::vector<std::string>{"dead-mlk!.app"});
    EXPECT_EQ(test_support::ReadBytes(directory.Path() / "dead-mlk!.app"), DeadLetterWithAb());
  } else {
    EXPECT_TRUE(directory.Empty()) << "a file was left in " << directory.Path();
  }
}

INSTANTIATE_TEST_SUITE_P(WholeProgram, EndingMatrix,
                         ::testing::Combine(::testing::Values(State::kFading, State::kSliding,
                                                              State::kTyping, State::kViewing),
                                            ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT,
                                                              kCtrlC, SIGUSR1, SIGUSR2, SIGALRM,
                                                              SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR,
                                                              SIGSYS, SIGTRAP, SIGSTKFLT)),
                         [](const ::testing::TestParamInfo<std::tuple<State, Ending>>& info) {
                           return Name(std::get<0>(info.param)) + "By" +
                                  EndingName(std::get<1>(info.param));
                         });

std::string Difference(const e2e::TerminalSession& seen, const e2e::TerminalSession& expected) {
  const std::optional<e2e::CellPosition> at = e2e::FirstDifference(seen, expected);
  if (!at) return "no difference";
  std::ostringstream text;
  text << "first difference at " << *at << ": " << e2e::LookOf(seen.CellAt(at->column, at->row))
       << " instead of " << e2e::LookOf(expected.CellAt(at->column, at->row));
  return text.str();
}

// Two runs given the same keys, one of them resized on the way: once both
// have settled, every cell of the picture looks the same.
class ResizeDuring : public ::testing::TestWithParam<State> {};

TEST_P(ResizeDuring, PictureComesBackAsAnUndisturbedRunShowsIt) {
  const State state = GetParam();
  FreshDirectory resized_directory, calm_directory;
  e2e::TerminalSession resized(MLKAPP_PATH, In(resized_directory));
  e2e::TerminalSession calm(MLKAPP_PATH, In(calm_directory));
  ASSERT_NO_FATAL_FAILURE(Reach(resized, state));
  ASSERT_NO_FATAL_FAILURE(Reach(calm, state));

  // Too small, larger, then the right size again, without waiting between.
  resized.Resize(70, 20);
  resized.Pump(30ms);
  resized.Resize(100, 30);
  resized.Pump(30ms);
  if (state == State::kTyping) resized.Type("cd");
  resized.Resize(80, 25);
  if (state == State::kTyping) calm.Type("cd");

  // Settled: the fade at its top, the bar at rest on Areas, the typing shown.
  const auto settled = [state](const e2e::TerminalSession& session) {
    switch (state) {
      case State::kFading:
        return MenuAtRest(session, 4);
      case State::kSliding:
        return MenuAtRest(session, 15);
      case State::kTyping: {
        const e2e::Cursor cursor = session.GetCursor();
        return cursor.column > 4 && session.Text(cursor.column - 4, cursor.row, 4) == "abcd";
      }
      case State::kViewing:
        return e2e::FullyLit(session);
    }
    return false;
  };
  ASSERT_TRUE(calm.WaitFor([&] { return settled(calm); })) << calm.ScreenText();
  ASSERT_TRUE(resized.WaitFor([&] {
    return settled(resized) && !e2e::FirstDifference(resized, calm);
  })) << Difference(resized, calm)
      << resized.ScreenText();
  ASSERT_EQ(resized.GetCursor().visible, calm.GetCursor().visible);
  if (calm.GetCursor().visible) {  // a hidden cursor rests wherever the last glyph went
    EXPECT_EQ(resized.GetCursor().column, calm.GetCursor().column);
    EXPECT_EQ(resized.GetCursor().row, calm.GetCursor().row);
  }
}

INSTANTIATE_TEST_SUITE_P(WholeProgram, ResizeDuring,
                         ::testing::Values(State::kFading, State::kSliding, State::kTyping,
                                           State::kViewing),
                         [](const ::testing::TestParamInfo<State>& info) {
                           return Name(info.param);
                         });

}  // namespace
