// The application form end to end: mlkapp on a pseudo-terminal under the
// emulator, an application typed at the keyboard with a typist's timing.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/screen_looks.hpp"
#include "harness/terminal_session.hpp"
#include "support/scratch_directory.hpp"

namespace {

using e2e::TextColour;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const e2e::Rgb kBlack = TextColour(0);
const e2e::Rgb kLightGrey = TextColour(7);
const e2e::Rgb kDarkGrey = TextColour(8);
const e2e::Rgb kWhite = TextColour(15);

using test_support::ReadBytes;

std::string Golden(const std::string& name) {
  return ReadBytes(fs::path(__FILE__).parent_path() / "../application/golden" / name);
}

// The colour a cell shows: a full block shows its foreground, anything else its background.
e2e::Rgb Shown(const e2e::Cell& cell) {
  return cell.character == U'\u2588' ? cell.foreground : cell.background;
}

// Menu item `column`'s nine cells lit (light grey bar, white letters), at full brightness.
bool ItemLit(const e2e::TerminalSession& session, int column) {
  for (int i = 0; i < 9; ++i) {
    if (Shown(session.CellAt(column + i, 1)) != kLightGrey) return false;
  }
  return session.CellAt(column + 2, 1).foreground == kWhite;
}

// One key press of an answer: a character typed as UTF-8, or a named key.
struct Press {
  std::string text;
  VTermKey key = VTERM_KEY_NONE;
};

struct Input {
  int column, row;  // where the cursor waits for the answer
  int label_row;    // 0 on page 3, which lights no label
  std::vector<Press> presses;
};

Press Text(std::string text) {
  return {std::move(text)};
}
Press Named(VTermKey key) {
  return {"", key};
}

// The answers behind the golden file, as a user types them.
const std::vector<Input> kFullRun = {
    {14, 9, 9, {Text("Zephyr Vane")}},
    {18, 10, 10, {Text("Ada Quill")}},
    {12, 11, 11, {Text("1234")}},
    {8, 13, 12, {Text("+1 555 0100")}},
    {13, 14, 14, {Text("Montréal")}},
    {14, 15, 15, {Text("Quebec")}},
    {16, 16, 16, {Text("Canada")}},
    {32, 17, 17, {Text("MTLQCXXXX")}},
    {8, 19, 18, {Text("Inkwell Collective")}},
    {8, 21, 20, {Text("zephyr@example.org")}},
    {8,
     23,
     22,
     {Text("email"), Named(VTERM_KEY_BACKSPACE), Named(VTERM_KEY_BACKSPACE),
      Named(VTERM_KEY_BACKSPACE), Named(VTERM_KEY_BACKSPACE), Named(VTERM_KEY_BACKSPACE),
      Text("e-mail please")}},
    {17, 9, 9, {Text("The Lantern Room")}},
    {21, 10, 10, {Text("2400-14400")}},
    {8, 12, 11, {Text("+1 555 0199")}},
    {23, 13, 13, {Text("Kestrel 2.1")}},
    {20, 14, 14, {Text("yes")}},
    {20, 15, 15, {Text("540")}},
    {24, 16, 16, {Text("87")}},
    {22, 17, 17, {Text("two years")}},
    {26, 18, 18, {Text("ansi art and music")}},
    {8, 20, 19, {Text("Inkwell Collective")}},
    {8, 21, 19, {}},
    {19, 22, 22, {}},
    {8, 23, 22, {Text("x")}},
    {26, 24, 24, {Text("10")}},
    {5,
     17,
     0,
     {Text("We are a small board of ansi and ascii art and would like to poll a node daily.")}},
    {5, 18, 0, {Text("Price of a call: £5 a month.")}},
    {5, 19, 0, {Text("see "), Named(VTERM_KEY_LEFT), Text("here")}},
    {5, 20, 0, {}},
    {5, 21, 0, {Text("Thanks for reading.")}},
    {47, 23, 0, {Text("é")}},
};

class ApplicationEndToEnd : public ::testing::Test {
 protected:
  // Waits until the cursor stands on the first dot of `input`'s field.
  static bool WaitForField(e2e::TerminalSession& session, const Input& input) {
    return session.WaitFor([&] {
      const e2e::Cursor cursor = session.GetCursor();
      return cursor.visible && cursor.column == input.column && cursor.row == input.row &&
             session.CellAt(input.column, input.row).foreground == kDarkGrey;
    });
  }

  // Types each key a little apart, as a typist does.
  static void Type(e2e::TerminalSession& session, const Input& input) {
    for (const Press& press : input.presses) {
      if (press.key != VTERM_KEY_NONE) {
        session.Key(press.key);
        session.Pump(40ms);
        continue;
      }
      for (std::size_t at = 0; at < press.text.size();) {
        std::size_t length = 1;
        while (at + length < press.text.size() &&
               (static_cast<unsigned char>(press.text[at + length]) & 0xC0) == 0x80)
          ++length;
        session.Type(press.text.substr(at, length));
        session.Pump(25ms);
        at += length;
      }
    }
  }

  test_support::ScratchDirectory scratch_{"/tmp", "mlkapp-e2e-application"};
  const fs::path directory_ = scratch_.Path();
};

TEST_F(ApplicationEndToEnd, AnApplicationTypedAtTheKeyboardIsWrittenAndTheMenuComesBack) {
  e2e::SessionOptions options;
  options.working_directory = directory_.string();
  e2e::TerminalSession session(MLKAPP_PATH, options);
  ASSERT_TRUE(session.WaitFor([&] { return ItemLit(session, 4); })) << session.ScreenText();
  session.Key(VTERM_KEY_ENTER);

  e2e::OutputMark page_left = session.Mark();
  for (std::size_t index = 0; index < kFullRun.size(); ++index) {
    SCOPED_TRACE("input " + std::to_string(index + 1));
    const Input& input = kFullRun[index];
    ASSERT_TRUE(WaitForField(session, input)) << session.ScreenText();
    EXPECT_EQ(session.Text(input.column - 1, input.row, 1), "[");
    if (input.label_row != 0) {
      EXPECT_EQ(session.CellAt(6, input.label_row).foreground, kWhite);
      EXPECT_EQ(session.CellAt(6, input.label_row).background, kLightGrey);
    }
    if (index == 11 || index == 25) {  // a new page replaces the last at once, without a fade
      EXPECT_LE(session.FramesSince(page_left), 3u);
    }
    const e2e::OutputMark typing = session.Mark();
    Type(session, input);
    if (index == 0) {  // "Zephyr Vane": each key costs a cell or two, never a repaint
      ASSERT_TRUE(session.WaitForText(14, 9, "Zephyr Vane")) << session.ScreenText();
      EXPECT_LT(session.BytesSince(typing), 11u * 100u);
    }
    page_left = session.Mark();
    session.Key(VTERM_KEY_ENTER);
  }

  // The form fades out, the file is written, and the menu comes back with Apply lit.
  ASSERT_TRUE(session.WaitFor([&] {
    return ItemLit(session, 4) && session.Text(4, 1, 9) == "  Apply  ";
  })) << session.ScreenText();
  EXPECT_FALSE(session.GetCursor().visible);
  EXPECT_EQ(session.CellAt(17, 1).background, kBlack);  // Areas in normal colours
  EXPECT_EQ(ReadBytes(directory_ / "é-mlk!.app"), Golden("full_run.app"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory_))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"é-mlk!.app"});

  session.Key(VTERM_KEY_LEFT);  // from Apply round to Quit
  ASSERT_TRUE(session.WaitFor([&] { return ItemLit(session, 70) && !ItemLit(session, 4); }))
      << session.ScreenText();
  session.Pump(300ms);  // a key typed in the slide's last pause would be drained
  session.Key(VTERM_KEY_ENTER);
  const std::optional<e2e::ExitStatus> status = session.WaitForExit();
  ASSERT_TRUE(status) << session.ScreenText();
  EXPECT_TRUE(status->ExitedWith(0)) << *status;
}

// A user who may not write the current directory: the program ends with the
// report on standard error, the answers on standard output and the terminal
// restored, and leaves no file behind.
TEST_F(ApplicationEndToEnd, AFileThatCannotBeMadeEndsWithTheReportAndTheAnswers) {
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  fs::permissions(directory_, fs::perms(0555));
  e2e::SessionOptions options;
  options.working_directory = directory_.string();
  options.error_to_pipe = true;
  options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", MLKAPP_PATH};
  e2e::TerminalSession session("/usr/bin/setpriv", options);
  ASSERT_TRUE(session.WaitFor([&] { return ItemLit(session, 4); })) << session.ScreenText();
  session.Key(VTERM_KEY_ENTER);
  for (std::size_t index = 0; index < kFullRun.size(); ++index) {
    ASSERT_TRUE(WaitForField(session, kFullRun[index])) << "input " << index + 1;
    if (index == 0) {
      Type(session, {0, 0, 0, {Text("Zephyr Vane")}});
    }
    session.Key(VTERM_KEY_ENTER);
  }
  const std::optional<e2e::ExitStatus> status = session.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(EACCES)) << *status;
  EXPECT_EQ(session.ErrorOutput(), "Runtime error 13 at WriteApplicationFile.Create.\n");
  for (const char* line : {"GENERAL INFORMATION", "Alias              : Zephyr Vane",
                           "Other Nets         :  ", "ESSAY QUESTION"}) {
    EXPECT_NE(session.Output().find(line), std::string::npos) << line;
  }
  EXPECT_TRUE(fs::is_empty(directory_));
  EXPECT_TRUE(e2e::SameModes(session.InitialModes(), session.CurrentModes()));
  EXPECT_TRUE(session.GetCursor().visible);
}

// A file size limit (ulimit -f) smaller than the application: the write
// fails with EFBIG instead of the limit's signal killing the program, and the
// failure takes its usual way out.
TEST_F(ApplicationEndToEnd, AFileSizeLimitIsAFailedWriteNotASignal) {
  e2e::SessionOptions options;
  options.working_directory = directory_.string();
  options.error_to_pipe = true;
  options.file_size_limit = 100;
  e2e::TerminalSession session(MLKAPP_PATH, options);
  ASSERT_TRUE(session.WaitFor([&] { return ItemLit(session, 4); })) << session.ScreenText();
  session.Key(VTERM_KEY_ENTER);
  for (std::size_t index = 0; index < kFullRun.size(); ++index) {
    ASSERT_TRUE(WaitForField(session, kFullRun[index])) << "input " << index + 1;
    session.Key(VTERM_KEY_ENTER);
  }
  const std::optional<e2e::ExitStatus> status = session.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(101)) << *status;
  EXPECT_EQ(session.ErrorOutput(), "Runtime error 101 at WriteApplicationFile.Write.\n");
  EXPECT_NE(session.Output().find("GENERAL INFORMATION"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(directory_));
  EXPECT_TRUE(e2e::SameModes(session.InitialModes(), session.CurrentModes()));
  EXPECT_TRUE(session.GetCursor().visible);
}

// On the terminal itself the 41 lines come first, from a fresh line, and the
// report last at column 1, so the reason stands right above the prompt.
TEST_F(ApplicationEndToEnd, TheReportIsTheLastLineOnTheScreenWithTheAnswersAboveIt) {
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  fs::permissions(directory_, fs::perms(0555));
  e2e::SessionOptions options;
  options.working_directory = directory_.string();
  options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", MLKAPP_PATH};
  e2e::TerminalSession session("/usr/bin/setpriv", options);
  ASSERT_TRUE(session.WaitFor([&] { return ItemLit(session, 4); })) << session.ScreenText();
  session.Key(VTERM_KEY_ENTER);
  for (std::size_t index = 0; index < kFullRun.size(); ++index) {
    ASSERT_TRUE(WaitForField(session, kFullRun[index])) << "input " << index + 1;
    if (index + 1 == kFullRun.size() - 1) Type(session, {0, 0, 0, {Text("Bye.")}});
    session.Key(VTERM_KEY_ENTER);
  }
  const std::optional<e2e::ExitStatus> status = session.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(EACCES)) << *status;
  const e2e::Cursor cursor = session.GetCursor();
  EXPECT_EQ(cursor.column, 1);
  ASSERT_GE(cursor.row, 10);
  const int report_row = cursor.row - 1;
  EXPECT_EQ(
      session.RowText(report_row).rfind("Runtime error 13 at WriteApplicationFile.Create.", 0), 0u)
      << session.ScreenText();
  // Above it, the file's last lines: the essay (its fifth line "Bye."), the heading.
  EXPECT_EQ(session.RowText(report_row - 1).substr(0, 5), "Bye. ") << session.ScreenText();
  EXPECT_EQ(session.RowText(report_row - 7).substr(0, 14), "ESSAY QUESTION")
      << session.ScreenText();
  EXPECT_EQ(session.RowText(report_row - 9).substr(0, 21), "Bbs Rating         : ");
}

// A telnet client outside binary mode sends Enter as CR NUL, and may pad
// with NULs: each is one Enter, and no NUL (nor Ctrl-@'s scan code, ETX)
// lands in an answer, so the file is the one typed with a plain Enter.
TEST_F(ApplicationEndToEnd, EnterAsCrNulWritesTheSameFile) {
  const std::string_view kCrNul("\r\0", 2);
  const std::string_view kNul("\0", 1);
  e2e::SessionOptions options;
  options.working_directory = directory_.string();
  e2e::TerminalSession session(MLKAPP_PATH, options);
  ASSERT_TRUE(session.WaitFor([&] { return ItemLit(session, 4); })) << session.ScreenText();
  session.SendBytes(kCrNul);
  for (std::size_t index = 0; index < kFullRun.size(); ++index) {
    SCOPED_TRACE("input " + std::to_string(index + 1));
    ASSERT_TRUE(WaitForField(session, kFullRun[index])) << session.ScreenText();
    session.SendBytes(kNul);
    Type(session, kFullRun[index]);
    session.SendBytes(kCrNul);
  }
  ASSERT_TRUE(session.WaitFor([&] {
    return ItemLit(session, 4) && session.Text(4, 1, 9) == "  Apply  ";
  })) << session.ScreenText();
  EXPECT_EQ(ReadBytes(directory_ / "é-mlk!.app"), Golden("full_run.app"));
}

// A slow link may cut a terminal's answer in two, the rest coming long after
// the first part (and after the Esc timeout): neither part is typed into the
// field, whenever it comes. Among them the terminal's own answer to a frame
// cut right after its Esc, while the program waits for that answer.
TEST_F(ApplicationEndToEnd, AnAnswerCutInTwoByTheLinkIsNotTyped) {
  constexpr std::string_view kAnswer = "\x1b[?62;22c";
  bool cut_next = false;
  std::string rest;  // of the answer cut
  e2e::SessionOptions options;
  options.working_directory = directory_.string();
  options.answer_queries = e2e::AnsweringDeviceAttributes([&] {
    if (!cut_next) return std::string(kAnswer);
    cut_next = false;
    rest = kAnswer.substr(1);
    return std::string(kAnswer.substr(0, 1));
  });
  e2e::TerminalSession session(MLKAPP_PATH, options);
  ASSERT_TRUE(session.WaitFor([&] { return ItemLit(session, 4); })) << session.ScreenText();
  session.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(WaitForField(session, kFullRun[0])) << session.ScreenText();
  const struct {
    std::string_view typed, first, rest;
  } pieces[] = {
      {"Ze", "\x1b[?62;2", "2c"},
      {"ph", "\x1b]4;1;rgb:aa", "aa/0000/0000\x1b\\"},
      {"yr", "\x1bP1+r52", "4742=31\x07"},
      {" V", "\x1b[12;4", "0R"},
  };
  for (const auto& piece : pieces) {
    Type(session, {0, 0, 0, {Text(std::string(piece.typed))}});
    session.SendBytes(piece.first);
    session.Pump(400ms);  // longer than any Esc timeout
    session.SendBytes(piece.rest);
  }
  // The answer to the frame that shows the "a" loses all but its Esc for a
  // while: longer than the Esc timeout, shorter than the wait for an answer.
  session.Pump(100ms);
  cut_next = true;
  Type(session, {0, 0, 0, {Text("a")}});
  ASSERT_TRUE(session.WaitFor([&] { return !rest.empty(); })) << "no frame asked";
  session.Pump(150ms);
  session.SendBytes(rest);
  Type(session, {0, 0, 0, {Text("ne")}});
  ASSERT_TRUE(session.WaitForText(14, 9, "Zephyr Vane")) << session.ScreenText();
  session.Pump(200ms);
  EXPECT_EQ(session.Text(14, 9, 14), "Zephyr Vane...") << session.ScreenText();
  session.Hangup();
  ASSERT_TRUE(session.WaitForExit());
  const std::string dead_letter = ReadBytes(directory_ / "dead-mlk!.app");
  EXPECT_NE(dead_letter.find("Alias              : Zephyr Vane\r\n"), std::string::npos)
      << dead_letter;
}

// A connection dropped in the middle of the form: the answers typed so far,
// the one being typed included, are left in dead-mlk!.app.
TEST_F(ApplicationEndToEnd, AHangUpInTheMiddleOfTheFormLeavesTheAnswersSoFar) {
  e2e::SessionOptions options;
  options.working_directory = directory_.string();
  e2e::TerminalSession session(MLKAPP_PATH, options);
  ASSERT_TRUE(session.WaitFor([&] { return ItemLit(session, 4); })) << session.ScreenText();
  session.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(WaitForField(session, kFullRun[0]));
  Type(session, kFullRun[0]);
  session.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(WaitForField(session, kFullRun[1]));
  Type(session, {0, 0, 0, {Text("Ada")}});
  ASSERT_TRUE(session.WaitForText(18, 10, "Ada")) << session.ScreenText();
  session.Hangup();
  const std::optional<e2e::ExitStatus> status = session.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->KilledBy(SIGHUP)) << *status;

  std::string expected = Golden("empty_answers.app");
  for (const auto& [label, answer] :
       {std::pair<std::string, std::string>{"Alias              : ", "Zephyr Vane"},
        {"Real Name          : ", "Ada"}}) {
    const std::size_t at = expected.find(label + "\r\n");
    ASSERT_NE(at, std::string::npos) << label;
    expected.insert(at + label.size(), answer);
  }
  EXPECT_EQ(test_support::Entries(directory_), std::vector<std::string>{"dead-mlk!.app"});
  EXPECT_EQ(ReadBytes(directory_ / "dead-mlk!.app"), expected);
}

}  // namespace
