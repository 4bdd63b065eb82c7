#include "console/console.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/script/script_host.hpp"
#include "pc/services.hpp"
#include "support/case_table.hpp"

namespace {

// Where the console will write next, as the screen shows it: the cursor.
int CursorColumn() {
  return pc::CurrentMachine().GetCursorPosition().column;
}
int CursorRow() {
  return pc::CurrentMachine().GetCursorPosition().row;
}

using host::script::Outcome;
using host::script::Script;

std::uint8_t CharAt(const Outcome& outcome, int column, int row) {
  return outcome.video_memory[static_cast<std::size_t>((row - 1) * 160 + (column - 1) * 2)];
}
std::uint8_t AttributeAt(const Outcome& outcome, int column, int row) {
  return outcome.video_memory[static_cast<std::size_t>((row - 1) * 160 + (column - 1) * 2 + 1)];
}

// Runs `body` after start-up on a clear screen in attribute 0x1E.
Outcome RunConsole(const std::function<void()>& body, const Script& script = Script()) {
  return host::script::Run(script, [&] {
    InitConsole();
    TextAttribute = 0x1E;
    ClearScreen();
    body();
  });
}

TEST(Console, StartsInTheAttributeUnderTheCursorWithoutBlink) {
  std::uint8_t attribute = 0;
  host::script::Run(Script(), [&] {
    pc::SetCursorPosition(3, 2);
    DisplayMemory()[160 + 2 * 2 + 1] = 0x9E;  // blinking yellow on blue under the cursor
    InitConsole();
    attribute = TextAttribute;
  });
  EXPECT_EQ(attribute, 0x1E);
}

TEST(Console, AttributeBits) {
  // the attribute before, foreground (or background), the colour set, the attribute after
  const test_support::Rows<int, bool, int, int> rows = {
      {0x07, true, 15, 0x0F}, {0x7F, true, 8, 0x78},   {0x87, true, 1, 0x01},
      {0x07, true, 16, 0x80}, {0x07, true, 31, 0x8F},  {0x70, true, 0x1C, 0xFC},
      {0x0F, false, 7, 0x7F}, {0x8F, false, 1, 0x9F},  {0x7F, false, 0, 0x0F},
      {0x07, false, 9, 0x17}, {0x07, false, 15, 0x77},
  };
  test_support::ForEachRow(rows, [](int before, bool foreground, int colour, int after) {
    TextAttribute = static_cast<std::uint8_t>(before);
    if (foreground) {
      SetForeground(colour);
    } else {
      SetBackground(colour);
    }
    EXPECT_EQ(TextAttribute, after);
  });
  SetHighlightColours();
  EXPECT_EQ(TextAttribute, 0x7F);
  SetNormalColours();
  EXPECT_EQ(TextAttribute, 0x07);
}

TEST(Console, PlaceCursorIgnoresPositionsOffTheScreen) {
  std::vector<std::pair<int, int>> seen;
  host::script::Run(Script(), [&] {
    InitConsole();
    PlaceCursor(80, 25);
    seen.emplace_back(CursorColumn(), CursorRow());
    for (auto [column, row] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-3, -3}}) {
      PlaceCursor(column, row);
      seen.emplace_back(CursorColumn(), CursorRow());
    }
  });
  for (auto [column, row] : seen) {
    EXPECT_EQ(column, 80);
    EXPECT_EQ(row, 25);
  }
}

struct OutputCase {
  const char* name;
  int column, row;   // where output starts
  std::string text;  // bytes handed to PutChar
  int end_column, end_row;
  std::vector<std::pair<int, int>> written;  // cells that must hold the text's printable bytes
};

TEST(Console, PutCharRules) {
  const std::vector<OutputCase> cases = {
      {"plain characters move right", 1, 1, "AB", 3, 1, {{1, 1}, {2, 1}}},
      {"backspace moves left and erases nothing", 5, 3, "X\b", 5, 3, {{5, 3}}},
      {"backspace at column 1 stays", 1, 4, "\b", 1, 4, {}},
      {"carriage return goes to column 1", 40, 6, "\r", 1, 6, {}},
      {"line feed goes one row down in the same column", 40, 6, "\n", 40, 7, {}},
      {"after column 80 output wraps to the next row",
       79,
       2,
       "ABC",
       2,
       3,
       {{79, 2}, {80, 2}, {1, 3}}},
      {"the bell writes nothing", 10, 10, "\a", 10, 10, {}},
      {"control codes other than these are drawn",
       1,
       1,
       std::string("\x1B\x00\x09", 3),
       4,
       1,
       {{1, 1}, {2, 1}, {3, 1}}},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    int end_column = 0, end_row = 0;
    const Outcome outcome = RunConsole([&] {
      PlaceCursor(c.column, c.row);
      for (char ch : c.text)
        PutChar(static_cast<std::uint8_t>(ch));
      end_column = CursorColumn();
      end_row = CursorRow();
    });
    EXPECT_EQ(end_column, c.end_column);
    EXPECT_EQ(end_row, c.end_row);
    EXPECT_EQ(outcome.cursor_position, (pc::CursorPosition{static_cast<std::uint8_t>(c.end_column),
                                                           static_cast<std::uint8_t>(c.end_row)}));
    std::size_t next = 0;
    for (char ch : c.text) {
      if (ch == '\b' || ch == '\r' || ch == '\n' || ch == '\a') continue;
      ASSERT_LT(next, c.written.size());
      auto [column, row] = c.written[next++];
      EXPECT_EQ(CharAt(outcome, column, row), static_cast<std::uint8_t>(ch));
      EXPECT_EQ(AttributeAt(outcome, column, row), 0x1E);
    }
    EXPECT_EQ(next, c.written.size());
  }
}

TEST(Console, TheBellRingsOnce) {
  const Outcome outcome = RunConsole([] {
    PutChar(7);
    Pause(1);
  });
  EXPECT_EQ(outcome.LastFrame().bells, 1u);
  EXPECT_EQ(CharAt(outcome, 1, 1), ' ');
}

TEST(Console, MovingDownFromRow25ScrollsWithTheNewRowInTheAttribute) {
  int end_column = 0, end_row = 0;
  const Outcome outcome = RunConsole([&] {
    PlaceCursor(1, 1);
    PutText("top");
    PlaceCursor(1, 25);
    PutText("bottom");
    TextAttribute = 0x4F;
    EndLine();  // scrolls
    PlaceCursor(80, 25);
    PutChar('!');  // the last cell: wraps and scrolls again
    end_column = CursorColumn();
    end_row = CursorRow();
  });
  EXPECT_EQ(CharAt(outcome, 1, 1), ' ');  // "top" scrolled away
  EXPECT_EQ(CharAt(outcome, 1, 23), 'b');
  EXPECT_EQ(CharAt(outcome, 80, 24), '!');
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(CharAt(outcome, column, 25), ' ');
    EXPECT_EQ(AttributeAt(outcome, column, 25), 0x4F);
  }
  EXPECT_EQ(AttributeAt(outcome, 1, 24), 0x4F);  // the first scroll's new row
  EXPECT_EQ(end_column, 1);
  EXPECT_EQ(end_row, 25);
  EXPECT_EQ(outcome.video_memory[4000], ' ');  // nothing past the visible page is touched
  EXPECT_EQ(outcome.video_memory[4001], 0x07);
}

TEST(Console, ClearScreenBlanksTheVisiblePageOnly) {
  const Outcome outcome = host::script::Run(Script(), [] {
    InitConsole();
    DisplayMemory()[4000] = 'K';
    PlaceCursor(30, 12);
    TextAttribute = 0x70;
    ClearScreen();
  });
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(CharAt(outcome, column, row), ' ');
      ASSERT_EQ(AttributeAt(outcome, column, row), 0x70);
    }
  }
  EXPECT_EQ(outcome.video_memory[4000], 'K');
  EXPECT_EQ(outcome.cursor_position, (pc::CursorPosition{1, 1}));
}

TEST(Console, PauseWaitsItsMilliseconds) {
  const Outcome outcome = RunConsole([] {
    Pause(80);
    Pause(0);
    Pause(65535);
  });
  EXPECT_EQ(outcome.end_time_us, (80 + 65535) * 1000);
}

TEST(Console, ExtendedKeysGiveZeroThenTheScanCode) {
  std::vector<std::uint8_t> read;
  std::vector<bool> waiting;
  RunConsole(
      [&] {
        for (int i = 0; i < 4; ++i) {
          waiting.push_back(KeyWaiting());
          read.push_back(GetKey());
        }
      },
      Script().Key('M').Right().Key(13));
  EXPECT_EQ(read, (std::vector<std::uint8_t>{'M', 0, 77, 13}));
  EXPECT_EQ(waiting, (std::vector<bool>{true, true, true, true}));
}

TEST(Console, FlushKeyboardDiscardsKeysTypedAndNotRead) {
  std::uint8_t read = 0;
  RunConsole(
      [&] {
        Pause(100);
        FlushKeyboard();
        read = GetKey();
      },
      Script().At(10).Text("abc").Right().At(200).Key('z'));
  EXPECT_EQ(read, 'z');
}

TEST(Console, CtrlBreakAtTheNextKeyReadEndsWith255) {
  bool got_key = false;
  const Outcome outcome = RunConsole(
      [&] {
        PlaceCursor(10, 5);
        Pause(50);
        GetKey();
        got_key = true;
      },
      Script().At(10).Text("xy").At(20).Break().At(300).Key('q'));
  EXPECT_FALSE(got_key);
  ASSERT_TRUE(outcome.exit_code.has_value());
  EXPECT_EQ(*outcome.exit_code, 255);
  EXPECT_EQ(CharAt(outcome, 10, 5), '^');
  EXPECT_EQ(CharAt(outcome, 11, 5), 'C');
  EXPECT_EQ(AttributeAt(outcome, 10, 5), 0x1E);
  EXPECT_EQ(outcome.cursor_position, (pc::CursorPosition{1, 6}));  // after the line end
  EXPECT_EQ(outcome.LastFrame().Char(11, 5), 'C');                 // shown before the end
  EXPECT_EQ(outcome.keys_unread, 1u);  // the waiting keys were discarded, 'q' never came
}

TEST(Console, CtrlBreakAtTheNextOutputEndsWith255) {
  const Outcome outcome = RunConsole(
      [] {
        Pause(50);
        PlaceCursor(1, 3);
        PutText("never");
      },
      Script().At(10).Break());
  EXPECT_EQ(outcome.exit_code, 255);
  EXPECT_EQ(CharAt(outcome, 1, 3), '^');
  EXPECT_EQ(CharAt(outcome, 3, 3), ' ');
}

TEST(Console, CtrlBreakInAPollingLoopIsActedOn) {
  const Outcome outcome = RunConsole(
      [] {
        for (;;) {
          if (KeyWaiting()) GetKey();
        }
      },
      Script().At(500).Break());
  EXPECT_EQ(outcome.exit_code, 255);
  EXPECT_FALSE(outcome.ran_out_of_keys);
}

}  // namespace
