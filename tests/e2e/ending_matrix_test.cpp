// The whole program ended in each of its busy states, by each signal that
// ends it and by Ctrl-C: the terminal is always given back as it was, the
// exit status is the right one and no file is left behind. And resizes in
// those states: the picture comes back exactly as an undisturbed run shows it.

#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>

#include "harness/screen_looks.hpp"
#include "harness/terminal_session.hpp"

#ifdef MLKAPP_PATH

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const e2e::Rgb kBlack = e2e::TextColour(0);
const e2e::Rgb kGrey = e2e::TextColour(7);

enum class State { kFading, kSliding, kTyping, kViewing };
enum class Ending { kSigint, kSigterm, kSighup, kSigquit, kCtrlC };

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

std::string Name(Ending ending) {
  switch (ending) {
    case Ending::kSigint:
      return "Sigint";
    case Ending::kSigterm:
      return "Sigterm";
    case Ending::kSighup:
      return "Sighup";
    case Ending::kSigquit:
      return "Sigquit";
    case Ending::kCtrlC:
      return "CtrlC";
  }
  return "";
}

void PrintTo(State state, std::ostream* out) {
  *out << Name(state);
}
void PrintTo(Ending ending, std::ostream* out) {
  *out << Name(ending);
}

int SignalOf(Ending ending) {
  switch (ending) {
    case Ending::kSigint:
      return SIGINT;
    case Ending::kSigterm:
      return SIGTERM;
    case Ending::kSighup:
      return SIGHUP;
    case Ending::kSigquit:
      return SIGQUIT;
    case Ending::kCtrlC:
      return 0;
  }
  return 0;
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
  FreshDirectory() {
    char pattern[] = "/tmp/mlkapp-e2e-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~FreshDirectory() { fs::remove_all(path_); }
  const fs::path& Path() const { return path_; }
  bool Empty() const { return fs::is_empty(path_); }

 private:
  fs::path path_;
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

class EndingMatrix : public ::testing::TestWithParam<std::tuple<State, Ending>> {};

TEST_P(EndingMatrix, RestoresTheTerminalEndsRightAndLeavesNoFile) {
  const auto [state, ending] = GetParam();
  FreshDirectory directory;
  e2e::TerminalSession session(MLKAPP_PATH, In(directory));
  ASSERT_NO_FATAL_FAILURE(Reach(session, state));

  if (ending == Ending::kCtrlC) {
    session.Char('c', VTERM_MOD_CTRL);
  } else {
    session.Signal(SignalOf(ending));
  }
  const std::optional<e2e::ExitStatus> status = session.WaitForExit();
  ASSERT_TRUE(status) << "still running" << session.ScreenText();
  if (ending == Ending::kCtrlC) {
    EXPECT_TRUE(status->ExitedWith(255)) << *status;
    EXPECT_NE(session.ScreenText().find("^C"), std::string::npos) << session.ScreenText();
  } else {
    EXPECT_TRUE(status->KilledBy(SignalOf(ending))) << *status;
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
  EXPECT_TRUE(directory.Empty()) << "a file was left in " << directory.Path();
}

INSTANTIATE_TEST_SUITE_P(WholeProgram, EndingMatrix,
                         ::testing::Combine(::testing::Values(State::kFading, State::kSliding,
                                                              State::kTyping, State::kViewing),
                                            ::testing::Values(Ending::kSigint, Ending::kSigterm,
                                                              Ending::kSighup, Ending::kSigquit,
                                                              Ending::kCtrlC)),
                         [](const ::testing::TestParamInfo<std::tuple<State, Ending>>& info) {
                           return Name(std::get<0>(info.param)) + "By" +
                                  Name(std::get<1>(info.param));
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

#endif  // MLKAPP_PATH
