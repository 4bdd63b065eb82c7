// The terminal host end to end: the console demo on a pseudo-terminal under
// the emulator, checked as a user sees it.

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/code_page_437.hpp"
#include "base/utf8.hpp"
#include "harness/terminal_session.hpp"
#include "input/key_decoder.hpp"
#include "pc/dac.hpp"
#include "support/byte_strings.hpp"
#include "support/process_state.hpp"
#include "support/sanitizer.hpp"
#include "support/scratch_directory.hpp"

namespace {

using namespace std::chrono_literals;

using test_support::kSanitized;
using test_support::Occurrences;

// A DAC entry's 6-bit components as 8-bit ones: the top bits repeated below.
e2e::Rgb Expand(pc::DacColour colour) {
  auto widen = [](std::uint8_t component) {
    return static_cast<std::uint8_t>((component << 2) | (component >> 4));
  };
  return {widen(colour.red), widen(colour.green), widen(colour.blue)};
}

e2e::Rgb TextColour(int colour) {
  return Expand(pc::DefaultPaletteEntry(pc::kDefaultAttributeMap[colour]));
}

std::string Utf8(char32_t code_point) {
  char bytes[4];
  return std::string(bytes, pc::EncodeUtf8(code_point, bytes));
}

class ConsoleDemo : public ::testing::Test {
 protected:
  // Starts the demo and waits for its first frame.
  void Start(e2e::SessionOptions options = {}) {
    session_.emplace(CONSOLE_DEMO_PATH, std::move(options));
    ASSERT_TRUE(Session().WaitForText(1, 8, "keys=0 ")) << Session().ScreenText();
  }

  e2e::TerminalSession& Session() { return *session_; }

  // Types `key` and waits until the demo has read `count` keys in all.
  void TypeAndWait(std::string_view key, int count) {
    Session().Type(key);
    ASSERT_TRUE(Session().WaitForText(1, 8, "keys=" + std::to_string(count) + " "))
        << Session().ScreenText();
  }

  std::optional<e2e::TerminalSession> session_;
};

// The terminal as the program found it: modes, cursor, pen, no synchronized
// update left open, the main screen.
void ExpectRestored(e2e::TerminalSession& session) {
  EXPECT_TRUE(e2e::SameModes(session.InitialModes(), session.CurrentModes()))
      << "before: " << e2e::DescribeModes(session.InitialModes())
      << "\nafter:  " << e2e::DescribeModes(session.CurrentModes());
  const e2e::Cursor cursor = session.GetCursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.shape, e2e::CursorShape::kBlock);  // the emulator's own shape
  EXPECT_TRUE(cursor.blinking);
  EXPECT_TRUE(session.PenIsDefault());
  EXPECT_FALSE(session.SynchronizedOutputOn());
  EXPECT_FALSE(session.AltScreenUsed());
}

TEST_F(ConsoleDemo, ScreenShowsVideoMemoryGlyphsAndColours) {
  Start();
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE("code " + std::to_string(code));
    const e2e::Cell cell = Session().CellAt(code % 80 + 1, code / 80 + 1);
    const int attribute = code & 0x7F;
    const int foreground = attribute & 0x0F, background = attribute >> 4;
    const char32_t glyph = pc::Cp437ToUnicode(static_cast<std::uint8_t>(code));
    const bool blank = code == 0 || code == ' ' || code == 255;
    const bool invisible = TextColour(foreground) == TextColour(background);
    if (invisible) {  // ink in the background's colour: the glyph or a blank look alike
      EXPECT_TRUE(cell.character == glyph || cell.character == U' ')
          << static_cast<std::uint32_t>(cell.character);
    } else {
      EXPECT_EQ(cell.character, glyph);
    }
    EXPECT_EQ(cell.width, 1);
    const bool no_ink = blank || invisible;
    if (!no_ink) {
      EXPECT_EQ(cell.foreground, TextColour(foreground));
    }
    if (code != 219) {  // a full block is all ink
      EXPECT_EQ(cell.background, TextColour(background));
    }
  }
  EXPECT_EQ(Session().Text(1, 6, 12), "Console text");
  EXPECT_EQ(Session().CellAt(1, 6).foreground, TextColour(14));
  EXPECT_EQ(Session().CellAt(1, 6).background, TextColour(1));
  EXPECT_FALSE(Session().GetCursor().visible);
  EXPECT_FALSE(Session().AltScreenUsed());
}

TEST_F(ConsoleDemo, DacChangeIsSeenAsAColourChange) {
  Start();
  const e2e::Rgb red = Expand({63, 0, 0});
  ASSERT_NE(Session().CellAt(1, 6).background, red);
  TypeAndWait("d", 1);
  EXPECT_TRUE(Session().WaitFor([&] { return Session().CellAt(1, 6).background == red; }));
  EXPECT_EQ(Session().CellAt(2, 1).foreground, red);  // code 1 in attribute 0x01
  EXPECT_EQ(Session().CellAt(1, 6).foreground, TextColour(14));
}

// A terminal that answers device attributes (in the VT form or a BBS
// terminal's) is asked after every frame, so the frames are paced on its
// answers; the answers never count as keys. One that answers nothing is
// asked once (by the start-up probe) and never again.
TEST_F(ConsoleDemo, FramesAreAskedAfterOnlyWhereTheTerminalAnswers) {
  constexpr std::string_view kRequest = "\x1b[c";
  struct Case {
    const char* name;
    std::string_view answer;  // empty: none
  };
  const Case cases[] = {
      {"a VT answer", "\x1b[?62;22c"},
      {"a BBS terminal's answer", "\x1b[=67;84;101;114;109;1;316c"},
      {"silent", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::SessionOptions options;
    std::string seen;  // the output so far, for requests cut between reads
    std::size_t answered = 0;
    // The test's own terminal model: libvterm's answers are dropped.
    options.answer_queries = [&seen, &answered, &c, kRequest](std::string_view output) {
      seen.append(output);
      std::string replies;
      for (std::size_t count = Occurrences(seen, kRequest); answered < count; ++answered)
        replies += c.answer;
      return replies;
    };
    Start(std::move(options));
    TypeAndWait("x", 1);
    TypeAndWait("y", 2);
    TypeAndWait("d", 3);
    EXPECT_EQ(Session().Text(1, 8, 18), "keys=3 last=100,0 ") << "no answer was taken as a key";
    const std::size_t requests = Occurrences(Session().Output(), kRequest);
    if (!c.answer.empty()) {
      EXPECT_GE(requests, 4u) << "the probe's and one after each key's frame";
    } else {
      EXPECT_EQ(requests, 1u) << "only the probe asked";
    }
    session_.reset();
  }
}

TEST_F(ConsoleDemo, AKeyCostsOnlyTheCellsItChanges) {
  Start();
  const e2e::OutputMark mark = Session().Mark();
  TypeAndWait("x", 1);
  EXPECT_LT(Session().BytesSince(mark), 200u) << "a full repaint is some 8000 bytes";
  EXPECT_GE(Session().FramesSince(mark), 1u);
}

TEST_F(ConsoleDemo, CursorFollowsTheBiosShapeAndTheOutputPosition) {
  Start();
  TypeAndWait("s", 1);
  e2e::Cursor cursor = Session().GetCursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.shape, e2e::CursorShape::kUnderline);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_EQ(cursor.row, 12);
  TypeAndWait("m", 2);
  EXPECT_TRUE(Session().WaitFor([&] { return Session().GetCursor().column == 40; }));
  EXPECT_EQ(Session().GetCursor().row, 12);
  TypeAndWait("h", 3);
  EXPECT_FALSE(Session().GetCursor().visible);
}

TEST_F(ConsoleDemo, KeysTypedByTheEmulatorReachTheProgramDecoded) {
  Start();
  Session().Key(VTERM_KEY_UP);
  ASSERT_TRUE(Session().WaitForText(1, 8, "keys=1 last=0,72 ")) << Session().ScreenText();
  Session().Char('A');
  ASSERT_TRUE(Session().WaitForText(1, 8, "keys=2 last=65,0 ")) << Session().ScreenText();
  Session().Key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(Session().WaitForText(1, 8, "keys=3 last=27,")) << Session().ScreenText();
}

// A lone Esc is known only once the timeout has passed with nothing after
// it, whether the program waits for a key or polls (and sleeps between polls).
TEST_F(ConsoleDemo, LoneEscArrivesAfterTheTimeoutAndASplitSequenceIsOneKey) {
  Start();
  int keys = 0;
  for (bool polling : {false, true}) {
    SCOPED_TRACE(polling ? "polling" : "waiting");
    if (polling) TypeAndWait("p", ++keys);
    Session().Pump(150ms);  // idle: a polling demo is asleep between polls
    const auto sent = std::chrono::steady_clock::now();
    Session().SendBytes("\x1b");
    const std::string shown = "keys=" + std::to_string(++keys) + " last=27,";
    ASSERT_TRUE(Session().WaitForText(1, 8, shown)) << Session().ScreenText();
    const auto waited = std::chrono::steady_clock::now() - sent;
    EXPECT_GE(waited, std::chrono::microseconds(host::terminal::kEscTimeoutUs));
    EXPECT_LT(waited, 1s);

    Session().SendBytes("\x1b[");
    Session().SendBytes("B");
    const std::string down = "keys=" + std::to_string(++keys) + " last=0,80 ";
    ASSERT_TRUE(Session().WaitForText(1, 8, down)) << Session().ScreenText();
  }
}

// A program idling in a polling loop sleeps until a key comes: the first
// empty poll returns at once, and after the frame the toggle drew has been
// answered, the next waits for the key. Polls at a fixed period would be 15
// or more in the 1.5 s.
TEST_F(ConsoleDemo, APollingLoopSleepsUntilAKeyComes) {
  Start();
  TypeAndWait("p", 1);
  Session().Pump(1500ms);
  TypeAndWait("x", 2);
  const std::string row = Session().RowText(8);
  const std::size_t at = row.find("polls=");
  ASSERT_NE(at, std::string::npos) << row;
  EXPECT_LE(std::atoi(row.c_str() + at + 6), 5) << row;
}

TEST_F(ConsoleDemo, KeysBeyondTheBiosBufferAreKeptInOrder) {
  Start();
  Session().Type("w");
  Session().Type(std::string(40, 'x') + "y");
  ASSERT_TRUE(Session().WaitForText(1, 8, "keys=42 last=121,0 ")) << Session().ScreenText();
}

TEST_F(ConsoleDemo, FlushDiscardsKeysTypedBeforeIt) {
  Start();
  Session().Type("fxxx");
  // 'f' pauses 300 ms before it flushes: the x's arrive long before that.
  Session().Pump(500ms);
  TypeAndWait("y", 2);
  EXPECT_EQ(Session().Text(1, 8, 18), "keys=2 last=121,0 ");
}

TEST_F(ConsoleDemo, ChainedPausesTakeTheirSumWithoutDrift) {
  Start();
  TypeAndWait("t", 1);
  const std::string line = Session().Text(1, 9, 20);
  ASSERT_EQ(line.rfind("chain=", 0), 0u) << line;
  const long elapsed_us = std::stol(line.substr(6));
  RecordProperty("chain_us", std::to_string(elapsed_us));
  EXPECT_GE(elapsed_us, 768'000);
  EXPECT_LE(elapsed_us, 768'000 + 150'000);
}

// Nothing is read for a while: the pseudo-terminal fills up in the middle
// of the first big frame. The frames made meanwhile are dropped, not queued,
// and once the terminal reads again the latest state arrives whole.
TEST_F(ConsoleDemo, FramesMetByAFullTerminalAreDroppedAndTheLastArrivesWhole) {
  Start();
  const std::size_t before = Session().Output().size();
  Session().Type("r");
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(Session().WaitForText(1, 9, "storm=done")) << Session().ScreenText();
  const std::string storm = Session().Output().substr(before);
  std::size_t frames = 0;
  for (std::size_t at = storm.find("\x1b[?2026l"); at != std::string::npos;
       at = storm.find("\x1b[?2026l", at + 1))
    ++frames;
  EXPECT_GE(frames, 2u) << "the first frame and the last";
  EXPECT_LT(frames, 24u) << "frames the terminal could not take were dropped";
  for (int row = 1; row <= 25; ++row) {
    if (row == 8 || row == 9) continue;
    for (int column = 1; column <= 80; ++column) {
      const e2e::Cell cell = Session().CellAt(column, row);
      ASSERT_EQ(cell.character, U'X') << column << "," << row << Session().ScreenText();
      ASSERT_EQ(cell.foreground, TextColour(14));
      ASSERT_EQ(cell.background, TextColour(1));
    }
  }
  TypeAndWait("x", 2);
}

TEST_F(ConsoleDemo, NormalEndLeavesTheTerminalAsItWasWithThePositionSet) {
  Start();
  Session().Type("q");
  const std::optional<e2e::ExitStatus> status = Session().WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(0)) << *status;
  ExpectRestored(Session());
  const e2e::Cursor cursor = Session().GetCursor();
  EXPECT_EQ(cursor.column, 1);
  EXPECT_EQ(cursor.row, 20);
  const std::string& output = Session().Output();
  EXPECT_EQ(output.substr(output.size() - 7), "\x1b[20;1H") << "nothing after the position";
}

// The end leaves the objects of the host and the machine alone: no static
// destructor runs while they may still be in use; a runtime error's report is
// still flushed out.
TEST_F(ConsoleDemo, EndingRunsNoStaticDestructors) {
  for (const char* key : {"q", "e"}) {
    SCOPED_TRACE(key);
    e2e::SessionOptions options;
    options.error_to_pipe = true;
    Start(options);
    Session().Type(key);
    const std::optional<e2e::ExitStatus> status = Session().WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited) << *status;
    EXPECT_EQ(Session().ErrorOutput(), *key == 'e' ? "Runtime error 101 at 0001:0042.\n" : "");
  }
}

TEST_F(ConsoleDemo, CtrlCBreaksWithCaretCAndStatus255) {
  Start();
  Session().Char('c', VTERM_MOD_CTRL);
  const std::optional<e2e::ExitStatus> status = Session().WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(255)) << *status;
  EXPECT_EQ(Session().Text(1, 12, 3), "^C ");
  ExpectRestored(Session());
  EXPECT_EQ(Session().GetCursor().column, 1);
  EXPECT_EQ(Session().GetCursor().row, 13);
}

class ConsoleDemoSignal : public ConsoleDemo, public ::testing::WithParamInterface<int> {};
class ConsoleDemoSaving : public ConsoleDemo, public ::testing::WithParamInterface<int> {};

TEST_P(ConsoleDemoSignal, EndsWithTheSignalAndRestoresTheTerminal) {
  Start();
  Session().Signal(GetParam());
  const std::optional<e2e::ExitStatus> status = Session().WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->KilledBy(GetParam())) << *status;
  ExpectRestored(Session());
  EXPECT_EQ(Session().GetCursor().column, 1);
  EXPECT_EQ(Session().GetCursor().row, 12);
}

// A signal that comes while the application file is written aside leaves
// nothing behind in the directory: the file written aside under a name (as
// where the file system has no unnamed files) is removed.
TEST_P(ConsoleDemoSignal, LeavesNoFileWrittenAsideBehind) {
  test_support::ScratchDirectory directory("/tmp", "mlkapp-e2e-unfinished");
  e2e::SessionOptions options;
  options.working_directory = directory.Path();
  Start(options);
  Session().Type("n");
  ASSERT_TRUE(Session().WaitForText(1, 9, "file=open")) << Session().ScreenText();
  ASSERT_FALSE(std::filesystem::is_empty(directory.Path()));
  Session().Signal(GetParam());
  const std::optional<e2e::ExitStatus> status = Session().WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->KilledBy(GetParam())) << *status;
  EXPECT_TRUE(std::filesystem::is_empty(directory.Path()));
}

// The signal comes while a frame is half out: the pseudo-terminal is full in
// the middle of the storm and the rest of the frame waits for it. The restore
// first cancels the sequence the frame was cut in, then gives the terminal
// back, whole.
TEST_P(ConsoleDemoSignal, EndsTheProgramEvenInTheMiddleOfAFrame) {
  Start();
  Session().Type("r");
  std::this_thread::sleep_for(200ms);  // nothing read: the storm fills the terminal and waits
  Session().Signal(GetParam());
  const std::optional<e2e::ExitStatus> status = Session().WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->KilledBy(GetParam())) << *status;
  ExpectRestored(Session());
  const std::string& output = Session().Output();
  EXPECT_EQ(output.substr(output.size() - 7), "\x1b[12;1H") << "the restore comes last, whole";
  EXPECT_NE(output.rfind("\x18\x1b[?2026l"), std::string::npos) << "CAN, then the restore";
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, ConsoleDemoSignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// A hang-up or a terminate signal in the middle of a form saves its answers
// and still ends by the signal, also while the program is stuck writing to a
// terminal that reads nothing (the last frame, or the clearing after a
// resize): the write stops waiting on it; one while the complete form is
// being written lets the write finish.
TEST_P(ConsoleDemoSaving, SavesTheAnswersOrLetsTheFormFinish) {
  const int signal_number = GetParam();
  const struct {
    const char* name;
    const char* keys;
    const char* row_9;  // what row 9 says when the signal is sent, "" when nothing
    bool blocked;
    bool resized;  // while the terminal reads nothing
    std::vector<std::string> files;
  } cases[] = {
      {"answering", "l", "", false, false, {"dead-mlk!.app"}},
      // The frame waits for the terminal while the program goes on.
      {"answering, a frame waiting on the terminal", "lr", "", true, false, {"dead-mlk!.app"}},
      // The last frame before the end is written whole: the program is stuck in it.
      {"answering, stuck in the last frame", "lrq", "", true, false, {"dead-mlk!.app"}},
      // The clearing after a resize waits for the frame in flight.
      {"answering, stuck after a resize", "lr", "", true, true, {"dead-mlk!.app"}},
      {"finishing", "k", "finishing", false, false, {"k-mlk!.app"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScratchDirectory directory("/tmp", "mlkapp-e2e-saving");
    e2e::SessionOptions options;
    options.working_directory = directory.Path();
    Start(options);
    const std::string keys = c.keys;
    if (*c.row_9 != '\0') {
      Session().Type(keys);
      ASSERT_TRUE(Session().WaitForText(1, 9, c.row_9)) << Session().ScreenText();
    } else {
      TypeAndWait(keys.substr(0, 1), 1);
      Session().Type(keys.substr(1));
    }
    if (c.blocked) std::this_thread::sleep_for(200ms);  // nothing read: the storm waits
    if (c.resized) {
      Session().Resize(100, 30);
      std::this_thread::sleep_for(200ms);
    }
    Session().Signal(signal_number);
    // Still nothing read: the program ends on its own within its grace.
    if (c.blocked) std::this_thread::sleep_for(1500ms);
    const std::optional<e2e::ExitStatus> status = Session().WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->KilledBy(signal_number)) << *status;
    ExpectRestored(Session());
    EXPECT_EQ(test_support::Entries(directory.Path()), c.files);
    if (!c.files.empty()) {
      EXPECT_EQ(test_support::ReadBytes(directory.Path() / c.files[0]),
                c.files[0] == "dead-mlk!.app" ? "demo answers\r\n" : "the whole form\r\n");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HangupAndTerminate, ConsoleDemoSaving, ::testing::Values(SIGHUP, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// An interrupt while the complete form is being written (which takes
// milliseconds) lets the write finish; then the program ends by it.
TEST_F(ConsoleDemo, AnInterruptWhileTheFormIsWrittenLetsTheWriteFinish) {
  test_support::ScratchDirectory directory("/tmp", "mlkapp-e2e-interrupt");
  e2e::SessionOptions options;
  options.working_directory = directory.Path();
  Start(options);
  Session().Type("k");
  ASSERT_TRUE(Session().WaitForText(1, 9, "finishing")) << Session().ScreenText();
  Session().Signal(SIGINT);
  const std::optional<e2e::ExitStatus> status = Session().WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->KilledBy(SIGINT)) << *status;
  ExpectRestored(Session());
  EXPECT_EQ(test_support::Entries(directory.Path()), std::vector<std::string>{"k-mlk!.app"});
  EXPECT_EQ(test_support::ReadBytes(directory.Path() / "k-mlk!.app"), "the whole form\r\n");
}

// A parent that leaves the signals blocked (as a careless supervisor or a
// thread library may): resizes and the ending signals still work.
TEST_F(ConsoleDemo, SignalsInheritedBlockedAreHandledAllTheSame) {
  e2e::SessionOptions options;
  options.blocked_signals = {SIGTERM, SIGHUP, SIGINT, SIGWINCH};
  Start(options);
  Session().Resize(60, 20);
  ASSERT_TRUE(Session().WaitFor([&] {
    return Session().ScreenText().find("this one is 60 x 20") != std::string::npos;
  })) << Session().ScreenText();
  Session().Resize(80, 25);
  ASSERT_TRUE(Session().WaitForText(1, 6, "Console text")) << Session().ScreenText();
  Session().Signal(SIGTERM);
  const std::optional<e2e::ExitStatus> status = Session().WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->KilledBy(SIGTERM)) << *status;
  ExpectRestored(Session());
}

// Started with standard error closed ("2>&-"): descriptor 2 is /dev/null,
// not the first file the program opens.
TEST_F(ConsoleDemo, AClosedStandardErrorIsNullNotTheProgramsOwnFile) {
  e2e::SessionOptions options;
  options.error_closed = true;
  Start(options);
  const std::filesystem::path error_fd =
      "/proc/" + std::to_string(Session().Pid()) + "/fd/" + std::to_string(STDERR_FILENO);
  std::error_code error;
  EXPECT_EQ(std::filesystem::read_symlink(error_fd, error), "/dev/null") << error.message();
  TypeAndWait("x", 1);
}

// Not even SIGKILL leaves a file behind where the file written aside has no
// name until it is whole.
TEST_F(ConsoleDemo, AnUnnamedFileWrittenAsideLeavesNothingAfterSigkill) {
  test_support::ScratchDirectory directory("/tmp", "mlkapp-e2e-unnamed");
  e2e::SessionOptions options;
  options.working_directory = directory.Path();
  Start(options);
  Session().Type("u");
  ASSERT_TRUE(Session().WaitForText(1, 9, "file=open")) << Session().ScreenText();
  Session().Signal(SIGKILL);
  const std::optional<e2e::ExitStatus> status = Session().WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->KilledBy(SIGKILL)) << *status;
  EXPECT_TRUE(std::filesystem::is_empty(directory.Path()));
}

// A fault or an abort, best effort: the terminal is given back and the
// signal still ends the program (with no core file: the harness forbids them).
TEST_F(ConsoleDemo, FatalSignalsRestoreTheTerminalAndStillEndTheProgram) {
  const struct {
    const char* key;
    int signal_number;
  } cases[] = {{"a", SIGABRT}, {"i", SIGILL}, {"o", SIGSEGV}};
  for (const auto& fatal : cases) {
    SCOPED_TRACE(sigabbrev_np(fatal.signal_number));
    Start();
    TypeAndWait("s", 1);
    Session().Type(fatal.key);
    const std::optional<e2e::ExitStatus> status = Session().WaitForExit();
    ASSERT_TRUE(status);
    if (kSanitized && fatal.signal_number == SIGSEGV) {
      EXPECT_FALSE(status->ExitedWith(0)) << "the sanitizer reports the fault and exits";
    } else {
      EXPECT_TRUE(status->KilledBy(fatal.signal_number)) << *status;
    }
    ExpectRestored(Session());
  }
}

TEST_F(ConsoleDemo, RuntimeErrorShowsTheReportAndTheSalvageAsGlyphs) {
  Start();
  Session().Type("e");
  const std::optional<e2e::ExitStatus> status = Session().WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(101)) << *status;
  ExpectRestored(Session());
  // The salvage from the output position (column 1 of row 12), the report last.
  EXPECT_EQ(Session().Text(1, 12, 8), "First " + Utf8(U'☺') + " ");
  EXPECT_EQ(Session().Text(1, 13, 10), "Second " + Utf8(U'←') + Utf8(U'█') + " ");
  EXPECT_EQ(Session().Text(1, 14, 5), "last ");
  EXPECT_EQ(Session().Text(1, 15, 32), "Runtime error 101 at 0001:0042. ");
  EXPECT_EQ(Session().GetCursor().row, 16);
  EXPECT_EQ(Session().GetCursor().column, 1);
}

// From anywhere else the salvage starts on a fresh line.
TEST_F(ConsoleDemo, RuntimeErrorAwayFromColumn1StartsOnAFreshLine) {
  Start();
  TypeAndWait("m", 1);  // the output position to column 40 of row 12
  Session().Type("e");
  const std::optional<e2e::ExitStatus> status = Session().WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(101)) << *status;
  EXPECT_EQ(Session().Text(40, 12, 10), std::string(10, ' '));
  EXPECT_EQ(Session().Text(1, 13, 8), "First " + Utf8(U'☺') + " ");
  EXPECT_EQ(Session().Text(1, 16, 32), "Runtime error 101 at 0001:0042. ");
}

TEST_F(ConsoleDemo, TooSmallTerminalShowsANoticeAndThePictureComesBackWhole) {
  e2e::SessionOptions options;
  options.rows = 24;
  session_.emplace(CONSOLE_DEMO_PATH, options);
  const std::string notice = "mlkapp needs a terminal of 80 x 25; this one is 80 x 24";
  ASSERT_TRUE(Session().WaitFor([&] {
    return Session().ScreenText().find(notice) != std::string::npos;
  })) << Session().ScreenText();
  EXPECT_NE(Session().Output().find("\x1b[8;25;80t"), std::string::npos) << "asked to grow first";
  EXPECT_EQ(Session().Text(1, 6, 12), std::string(12, ' '));

  Session().Resize(80, 25);
  ASSERT_TRUE(Session().WaitForText(1, 8, "keys=0 ")) << Session().ScreenText();
  EXPECT_EQ(Session().Text(1, 6, 12), "Console text");
  EXPECT_EQ(Session().CellAt(2, 1).character, U'☺');
  EXPECT_EQ(Session().ScreenText().find("mlkapp needs"), std::string::npos);

  Session().Resize(60, 20);
  ASSERT_TRUE(Session().WaitFor([&] {
    return Session().ScreenText().find("this one is 60 x 20") != std::string::npos;
  })) << Session().ScreenText();
  Session().Resize(40, 10);  // narrower than the notice: wrapped at a space, each line centred
  ASSERT_TRUE(Session().WaitForText(1, 5, "mlkapp needs a terminal of 80 x 25; this"))
      << Session().ScreenText();
  EXPECT_EQ(Session().RowText(6), std::string(13, ' ') + "one is 40 x 10" + std::string(13, ' '));
  EXPECT_EQ(Session().RowText(7), std::string(40, ' '));
  Session().Resize(100, 30);
  ASSERT_TRUE(Session().WaitForText(1, 6, "Console text")) << Session().ScreenText();
  EXPECT_EQ(Session().Text(1, 8, 7), "keys=0 ");
  TypeAndWait("x", 1);
}

// While the notice stands instead of the picture, keys typed are dropped (they
// would act unseen) and bells rung are never rung late.
TEST_F(ConsoleDemo, KeysAndBellsAtAPictureThatCannotBeSeenAreDropped) {
  Start();
  const auto bells_since = [&](e2e::OutputMark mark) {
    const std::string output = Session().Output().substr(mark.bytes);
    return std::count(output.begin(), output.end(), '\a');
  };
  const e2e::OutputMark heard = Session().Mark();
  Session().Type("b");
  ASSERT_TRUE(Session().WaitForText(1, 9, "rang")) << Session().ScreenText();
  EXPECT_EQ(bells_since(heard), 3) << "bells at a picture that is seen ring";

  Session().Type("b");
  ASSERT_TRUE(Session().WaitForText(1, 9, "ringing")) << Session().ScreenText();
  Session().Resize(60, 20);
  ASSERT_TRUE(Session().WaitFor([&] {
    return Session().ScreenText().find("this one is 60 x 20") != std::string::npos;
  })) << Session().ScreenText();
  Session().Type("xyz");
  Session().Pump(1500ms);  // far past the demo's 300 ms pause: the bells rang meanwhile
  const e2e::OutputMark back = Session().Mark();
  Session().Resize(80, 25);
  ASSERT_TRUE(Session().WaitForText(1, 9, "rang")) << Session().ScreenText();
  ASSERT_TRUE(Session().WaitForText(1, 8, "keys=2 ")) << Session().ScreenText();
  EXPECT_EQ(bells_since(back), 0);
  TypeAndWait("x", 3);
}

TEST_F(ConsoleDemo, StopFromOutsideRestoresAndResumingRepaintsEverything) {
  Start();
  TypeAndWait("s", 1);
  const e2e::OutputMark mark = Session().Mark();
  Session().Signal(SIGTSTP);
  // The demo's process group is orphaned (its parent is in another session),
  // so the kernel drops the stop itself: the terminal is restored, then the
  // program goes on at once in raw mode with a whole new picture.
  ASSERT_TRUE(Session().WaitFor([&] { return Session().BytesSince(mark) > 4000; }));
  ASSERT_TRUE(Session().WaitForText(1, 6, "Console text"));
  EXPECT_NE(Session().Output().find("\x1b[0 q", mark.bytes), std::string::npos);
  EXPECT_FALSE(e2e::SameModes(Session().InitialModes(), Session().CurrentModes()));
  EXPECT_EQ(Session().GetCursor().shape, e2e::CursorShape::kUnderline);
  TypeAndWait("x", 2);

  const e2e::OutputMark stopped = Session().Mark();
  Session().Signal(SIGSTOP);
  Session().Signal(SIGCONT);
  ASSERT_TRUE(Session().WaitFor([&] { return Session().BytesSince(stopped) > 4000; }));
  TypeAndWait("x", 3);
}

TEST(TerminalHostRefusal, StandardInputNotATerminalGivesOneLineAndStatus1) {
  e2e::SessionOptions options;
  options.input_is_terminal = false;
  options.error_to_pipe = true;
  e2e::TerminalSession session(CONSOLE_DEMO_PATH, options);
  const std::optional<e2e::ExitStatus> status = session.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(1)) << *status;
  EXPECT_EQ(session.ErrorOutput(), "mlkapp: standard input and output must be a terminal\n");
  EXPECT_TRUE(session.Output().empty()) << "the terminal is untouched";
  EXPECT_TRUE(e2e::SameModes(session.InitialModes(), session.CurrentModes()));
}

TEST(TerminalHostRefusal, NoUsableTermGivesOneLineAndStatus1) {
  for (const std::vector<std::string>& environment :
       {std::vector<std::string>{}, std::vector<std::string>{"TERM=dumb"},
        std::vector<std::string>{"TERM="}, std::vector<std::string>{"TERM=vt100"},
        std::vector<std::string>{"TERM=vt220-8bit"}}) {
    SCOPED_TRACE(environment.empty() ? "TERM unset" : environment[0]);
    e2e::SessionOptions options;
    options.environment = environment;
    options.error_to_pipe = true;
    e2e::TerminalSession session(CONSOLE_DEMO_PATH, options);
    const std::optional<e2e::ExitStatus> status = session.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->ExitedWith(1)) << *status;
    const std::string& error = session.ErrorOutput();
    EXPECT_EQ(error.rfind("mlkapp: ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
    EXPECT_TRUE(session.Output().empty());
    EXPECT_TRUE(e2e::SameModes(session.InitialModes(), session.CurrentModes()));
  }
}

TEST_F(ConsoleDemo, UnknownTermStillShowsThePictureWithoutTwentyFourBitColour) {
  e2e::SessionOptions options;
  options.environment = {"TERM=some-unknown-terminal"};
  Start(options);
  EXPECT_EQ(Session().Text(1, 6, 12), "Console text");
  EXPECT_EQ(Session().Output().find("38;2;"), std::string::npos) << "no 24-bit colour";
}

// The terminal goes away while the demo waits for a key, polls, sleeps or
// writes. Normally the kernel's hang-up signal ends it; with the signal
// ignored (as under nohup) the host sees the hang-up on its own descriptors
// and ends with status 1. Either way at once, never spinning on the dead
// terminal.
TEST_F(ConsoleDemo, TerminalGoingAwayEndsTheProgramAtOnce) {
  const struct {
    const char* what;
    const char* key;  // sets the demo going
    int row;          // and this row shows `sign` once it is under way
    const char* sign;
  } activities[] = {{"waiting", "", 8, "keys=0 "},
                    {"polling", "p", 8, "keys=1 "},
                    {"sleeping", "t", 9, "chain=running"},
                    {"writing", "r", 0, ""}};  // blocked on a full terminal: nothing read
  for (bool hangup_ignored : {false, true}) {
    for (const auto& activity : activities) {
      SCOPED_TRACE(std::string(activity.what) + (hangup_ignored ? ", SIGHUP ignored" : ""));
      e2e::SessionOptions options;
      if (hangup_ignored) options.ignored_signals = {SIGHUP};
      Start(options);
      Session().Type(activity.key);
      if (activity.row == 0) {
        std::this_thread::sleep_for(200ms);  // the storm fills the pseudo-terminal and waits
      } else {
        ASSERT_TRUE(Session().WaitForText(1, activity.row, activity.sign))
            << Session().ScreenText();
      }
      Session().Hangup();
      const std::optional<e2e::ExitStatus> status = Session().WaitForExit(5s);
      ASSERT_TRUE(status) << "still running after the terminal went away";
      if (hangup_ignored) {
        EXPECT_TRUE(status->ExitedWith(1)) << *status;
      } else {
        EXPECT_TRUE(status->KilledBy(SIGHUP)) << *status;
      }
    }
  }
}

}  // namespace

namespace {

// Under a job-control shell the demo's process group is not orphaned, so a
// stop from outside really stops it; "fg" continues it.
TEST(TerminalHostJobControl, StoppedFromOutsideItGivesTheTerminalBackAndFgRepaintsIt) {
  e2e::SessionOptions options;
  options.arguments = {"--norc", "--noprofile", "-i"};
  options.environment = {"TERM=xterm-256color", "COLORTERM=truecolor", "PS1=prompt$ ",
                         "PATH=/usr/bin:/bin"};
  e2e::TerminalSession shell("/bin/bash", options);
  ASSERT_TRUE(shell.WaitFor([&] {
    return shell.ScreenText().find("prompt$") != std::string::npos;
  })) << shell.ScreenText();
  shell.Type(std::string(CONSOLE_DEMO_PATH) + "\r");
  ASSERT_TRUE(shell.WaitForText(1, 8, "keys=0 ")) << shell.ScreenText();
  const pid_t demo = shell.ForegroundProcessGroup();
  ASSERT_GT(demo, 0);

  const e2e::OutputMark running = shell.Mark();
  kill(-demo, SIGTSTP);
  ASSERT_TRUE(shell.WaitFor([&] {
    return shell.ScreenText().find("Stopped") != std::string::npos;
  })) << shell.ScreenText();
  EXPECT_NE(shell.Output().find("\x1b[0 q\x1b[?25h\x1b[12;1H", running.bytes), std::string::npos)
      << "the terminal was restored before the stop";
  EXPECT_TRUE(shell.GetCursor().visible);
  EXPECT_EQ(shell.Text(1, 6, 12), "Console text") << "the picture stays until the shell writes";

  shell.Type("fg\r");
  ASSERT_TRUE(shell.WaitFor([&] {
    return shell.Text(1, 8, 7) == "keys=0 " &&
           shell.ScreenText().find("Stopped") == std::string::npos;
  })) << shell.ScreenText();
  EXPECT_EQ(shell.Text(1, 6, 12), "Console text");
  EXPECT_EQ(shell.CellAt(2, 1).character, U'☺');
  shell.Type("x");
  ASSERT_TRUE(shell.WaitForText(1, 8, "keys=1 ")) << "raw mode again: one key, no echo";
  shell.Type("q");
  ASSERT_TRUE(shell.WaitFor([&] {
    return shell.ScreenText().find("prompt$") != std::string::npos;
  })) << shell.ScreenText();
  shell.Type("exit\r");
  const std::optional<e2e::ExitStatus> status = shell.WaitForExit();
  ASSERT_TRUE(status);
}

}  // namespace

namespace {

// A job in the background that is told to end restores the terminal from
// there and ends: neither the restore nor the SIGCONT that comes with the
// signal waits for the foreground (SIGTTOU).
TEST(TerminalHostJobControl, EndedInTheBackgroundItStillEnds) {
  e2e::SessionOptions options;
  options.arguments = {"--norc", "--noprofile", "-i"};
  options.environment = {"TERM=xterm-256color", "PS1=prompt$ ", "PATH=/usr/bin:/bin"};
  e2e::TerminalSession shell("/bin/bash", options);
  ASSERT_TRUE(shell.WaitFor([&] {
    return shell.ScreenText().find("prompt$") != std::string::npos;
  })) << shell.ScreenText();
  // Started in the background, the demo is stopped as it takes the terminal.
  shell.Type(std::string(CONSOLE_DEMO_PATH) + " &\r");
  ASSERT_TRUE(shell.WaitFor([&] { return shell.ScreenText().find("[1] ") != std::string::npos; }))
      << shell.ScreenText();
  const std::string screen = shell.ScreenText();
  const pid_t demo = std::stoi(screen.substr(screen.find("[1] ") + 4));
  ASSERT_TRUE(shell.WaitFor([&] { return test_support::ProcessState(demo) == 'T'; }))
      << test_support::ProcessState(demo);

  shell.Type("kill -TERM %1\r");  // the shell sends SIGCONT after it to a stopped job
  ASSERT_TRUE(shell.WaitFor([&] {
    const char state = test_support::ProcessState(demo);
    return state == 'Z' || state == 0;
  })) << "state "
      << test_support::ProcessState(demo);
  // bash reaps a background job in its SIGCHLD handler, but one that comes
  // while it is printing a job's change is put off and, until bash next
  // waits for a child, never looked at: the job stays "Stopped" in its
  // table (seen under load, the job killed as bash reports its stop). A
  // command in the foreground makes bash wait, and so reap the job and
  // report how it ended.
  shell.Type("/bin/true; jobs\r");
  ASSERT_TRUE(shell.WaitFor([&] {
    return shell.ScreenText().find("Terminated") != std::string::npos;
  })) << shell.ScreenText();
  shell.Type("exit\r");
  ASSERT_TRUE(shell.WaitForExit());
}

}  // namespace
