#include "application/read_field.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.hpp"
#include "host/script/script_host.hpp"
#include "screens/screen_images.hpp"
#include "screens/show_image.hpp"

namespace {

using host::script::Outcome;
using host::script::Script;
using namespace std::string_literals;

constexpr std::uint8_t kTyped = 0x7F;   // white on light grey
constexpr std::uint8_t kDotted = 0x78;  // dark grey on light grey, as the page draws fields

struct Field {
  const std::uint8_t* page;
  int column;
  int row;
};
const Field kAge{FormImage1, 12, 11};     // "age": three dots, ']' at column 15
const Field kRating{FormImage2, 26, 24};  // "bbs rating (1-10)": two dots, ']' at 28
const Field kPrefix{FormImage3, 47, 23};  // three dots, then "-mlk!.app]"
const Field kEssay{FormImage3, 5, 17};    // 71 dots, ']' at column 76

std::size_t Offset(int column, int row) {
  return static_cast<std::size_t>((row - 1) * 160 + (column - 1) * 2);
}

// Runs ReadField alone over a form page, white on the panel's light grey.
Outcome RunField(const Field& field, std::int16_t maximum, const Script& keys, ShortString& result,
                 int foreground = 15) {
  return host::script::Run(keys, [&] {
    InitConsole();
    ShowImage(field.page, 4000);
    SetForeground(foreground);
    SetBackground(7);
    PlaceCursor(field.column, field.row);
    ReadField(result, maximum);
  });
}

// The field's row from its first dot on: `length` cells' characters and attributes.
std::string CellChars(const std::uint8_t* cells, const Field& field, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i)
    text.push_back(static_cast<char>(cells[Offset(field.column + static_cast<int>(i), field.row)]));
  return text;
}
std::string CellColours(const std::uint8_t* cells, const Field& field, std::size_t length) {
  std::string colours;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t attribute = cells[Offset(field.column + static_cast<int>(i), field.row) + 1];
    colours.push_back(attribute == kTyped ? 'W' : attribute == kDotted ? 'g' : '?');
  }
  return colours;
}

struct FieldCase {
  const char* name;
  Field field;
  std::int16_t maximum;
  void (*type)(Script&);
  std::string result;
  std::string cells;    // from the first dot on, the closing bracket included
  std::string colours;  // W typed white, g dark grey as the page holds it
  int end_column;
  std::uint32_t bells = 0;
};

const FieldCase kFieldCases[] = {
    {"EnterFirstLeavesTheFieldAsHeld", kAge, 3, [](Script& s) { s.Enter(); }, "", "...]", "gggg",
     12},
    {"BackspaceFirstDoesNothing", kAge, 3, [](Script& s) { s.Backspace().Enter(); }, "", "...]",
     "gggg", 12},
    {"StopsAtTheMaximum", kAge, 3, [](Script& s) { s.Text("abcd").Enter(); }, "abc", "abc]", "WWWg",
     15},
    {"BackspaceThenRetype", kAge, 3, [](Script& s) { s.Text("abc").Backspace().Text("x").Enter(); },
     "abx", "abx]", "WWWg", 15},
    {"BackspaceInAFullFieldFreesOnePlace", kAge, 3,
     [](Script& s) { s.Text("abcd").Backspace().Text("yz").Enter(); }, "aby", "aby]", "WWWg", 15},
    {"ArrowKeyFillsAFieldOfTwo", kRating, 2, [](Script& s) { s.Left().Enter(); }, "\0K"s, "\0K]"s,
     "WWg", 28},
    {"ArrowKeyWithOnePlaceLeftStoresOnlyItsZero", kRating, 2,
     [](Script& s) { s.Text("a").Left().Enter(); }, "a\0"s, "a\0]"s, "WWg", 28},
    {"BackspaceAfterArrowKeyTakesOnlyTheScanCode", kAge, 3,
     [](Script& s) { s.Left().Backspace().Enter(); }, "\0"s, "\0..]"s, "Wggg", 13},
    {"EscTabAndBellAreStored", kAge, 3, [](Script& s) { s.Esc().Key(9).Key(7).Enter(); },
     "\x1b\t\a", "\x1b\t.]", "WWgg", 14, 1},
    {"ErasingEveryCharacterRestoresTheDots", kPrefix, 3,
     [](Script& s) { s.Text("abc").Backspace().Backspace().Backspace().Enter(); }, "",
     "...-mlk!.app]", "ggggggggggggg", 47},
    {"MaximumOfZeroTakesNothing", kAge, 0, [](Script& s) { s.Text("ab").Enter(); }, "", "...]",
     "gggg", 12},
    {"NegativeMaximumTakesNothing", kAge, -1, [](Script& s) { s.Text("ab").Enter(); }, "", "...]",
     "gggg", 12},
    {"LowestMaximumTakesNothing", kAge, INT16_MIN, [](Script& s) { s.Text("ab").Enter(); }, "",
     "...]", "gggg", 12},
    {"WidestFieldStopsAtItsLastDot", kEssay, 71,
     [](Script& s) { s.Text(std::string(72, 'x')).Enter(); }, std::string(71, 'x'),
     std::string(71, 'x') + "]", std::string(71, 'W') + "g", 76},
};

TEST(ReadField, KeysGiveTheTextAndTheCells) {
  for (const FieldCase& c : kFieldCases) {
    SCOPED_TRACE(c.name);
    Script keys;
    c.type(keys);
    ShortString result = ShortString::From("left over");
    const Outcome outcome = RunField(c.field, c.maximum, keys, result);
    ASSERT_FALSE(outcome.ran_out_of_keys);
    EXPECT_EQ(std::string(result.View()), c.result);
    EXPECT_EQ(CellChars(outcome.video_memory.data(), c.field, c.cells.size()), c.cells);
    EXPECT_EQ(CellColours(outcome.video_memory.data(), c.field, c.colours.size()), c.colours);
    EXPECT_EQ(outcome.cursor_position.column, c.end_column);
    EXPECT_EQ(outcome.cursor_position.row, c.field.row);
    EXPECT_EQ(outcome.LastFrame().bells, c.bells);

    // No frame shows a cell outside the field's dots changed: the closing
    // bracket and everything around the field stay as the page holds them.
    const int dots = std::max<int>(c.maximum, 0);
    for (const host::script::Frame& frame : outcome.frames) {
      for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
          if (row == c.field.row && column >= c.field.column && column < c.field.column + dots)
            continue;
          const std::size_t at = Offset(column, row);
          ASSERT_EQ(std::memcmp(&frame.cells[at], &c.field.page[at], 2), 0)
              << "column " << column << " row " << row << " at " << frame.time_us << " us";
        }
      }
    }
  }
}

TEST(ReadField, EnterFirstLeavesTheWholePageAsHeld) {
  ShortString result;
  const Outcome outcome = RunField(kAge, 3, Script().Enter(), result);
  EXPECT_EQ(std::memcmp(outcome.video_memory.data(), FormImage1, 4000), 0);
}

TEST(ReadField, ForegroundIsWhiteAfterABackspaceWhateverItWas) {
  ShortString result;
  const Outcome outcome =
      RunField(kAge, 3, Script().Text("a").Backspace().Text("bc").Enter(), result, 14);
  EXPECT_EQ(std::string(result.View()), "bc");
  EXPECT_EQ(CellChars(outcome.video_memory.data(), kAge, 4), "bc.]");
  EXPECT_EQ(CellColours(outcome.video_memory.data(), kAge, 4), "WWgg");
  // The yellow 'a' was shown before Backspace took it back.
  const std::size_t a = Offset(12, 11);
  const auto shown_yellow = [&](const host::script::Frame& frame) {
    return frame.cells[a] == 'a' && frame.cells[a + 1] == 0x7E;
  };
  EXPECT_TRUE(std::any_of(outcome.frames.begin(), outcome.frames.end(), shown_yellow));
}

TEST(ReadField, NeverHoldsMoreThanAShortString) {
  ShortString result;
  RunField(kEssay, 300, Script().Text(std::string(260, 'y')).Enter(), result);
  EXPECT_EQ(result.length, ShortString::kCapacity);
}

TEST(ReadField, NothingSurvivesFromOneCallToTheNext) {
  ShortString first;
  ShortString second;
  host::script::Run(Script().Text("ab").Enter().Text("c").Enter(), [&] {
    InitConsole();
    ShowImage(FormImage1, 4000);
    SetForeground(15);
    SetBackground(7);
    PlaceCursor(12, 11);
    ReadField(first, 3);
    PlaceCursor(12, 11);
    ReadField(second, 3);
  });
  EXPECT_EQ(std::string(first.View()), "ab");
  EXPECT_EQ(std::string(second.View()), "c");
}

}  // namespace
