#include "render/renderer.hpp"
#include "pc/idle_host.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "base/code_page_437.hpp"
#include "random_frames.hpp"
#include "terminal_model.hpp"

namespace host::terminal {
namespace {

using testing::ModelCell;
using testing::TerminalModel;

using pc::IdleHost;

constexpr std::uint8_t kHiddenCursor = 0x20;

// Each way the renderer can send the screen.
struct Mode {
  const char* name;
  TerminalProfile profile;
};

TerminalProfile PaletteProfile(ColourDepth depth) {
  TerminalProfile profile{.colours = depth};
  profile.fades = FadeRoute::kPalette;
  return profile;
}

TerminalProfile BbsProfile(FadeRoute fades, TerminalDialect dialect = kAnsiBbsDialect) {
  TerminalProfile profile{
      .colours = ColourDepth::k16, .glyphs = GlyphEncoding::kCp437, .dialect = dialect};
  profile.fades = fades;
  profile.palette_entry_by_entry = true;
  return profile;
}

TerminalProfile OneEntryAtATime() {
  TerminalProfile profile = PaletteProfile(ColourDepth::k256);
  profile.palette_entry_by_entry = true;
  return profile;
}

// GNU screen: the row that comes in when rows move is in the default
// colours, and no synchronized output.
TerminalProfile GnuScreenProfile() {
  TerminalProfile profile{.colours = ColourDepth::k256};
  profile.dialect.incoming_row_in_default_colours = true;
  profile.dialect.synchronized_output = false;
  return profile;
}

void PrintTo(const Mode& mode, std::ostream* out) {
  *out << mode.name;
}

const Mode kModes[] = {
    {"TrueColour", {.colours = ColourDepth::kTrueColour}},
    {"Colours256", {.colours = ColourDepth::k256}},
    {"Colours16", {.colours = ColourDepth::k16}},
    {"GnuScreen", GnuScreenProfile()},
    {"Palette", PaletteProfile(ColourDepth::kTrueColour)},
    {"PaletteOneEntryAtATime", OneEntryAtATime()},
    {"Cp437Cells", BbsProfile(FadeRoute::kCells)},
    {"Cp437Palette", BbsProfile(FadeRoute::kPalette)},
    {"CtermCells", BbsProfile(FadeRoute::kCells, kCtermDialect)},
    {"CtermPalette", BbsProfile(FadeRoute::kPalette, kCtermDialect)},
};

class RendererTest : public ::testing::TestWithParam<Mode> {
 protected:
  RendererTest() : renderer_(Profile()), model_(Profile()) {}

  static const TerminalProfile& Profile() { return GetParam().profile; }
  static bool Bbs() { return Profile().glyphs == GlyphEncoding::kCp437; }
  static bool Palette() { return UsesPalette(Profile()); }
  static bool MovesRows() { return Profile().dialect.row_moves != RowMoves::kNone; }

  // The glyph a BBS terminal is sent for `character` where it would take
  // the byte as a control.
  static char32_t ExpectedGlyph(std::uint8_t character) {
    return Bbs() ? testing::BbsTerminalGlyph(character) : pc::Cp437ToUnicode(character);
  }

  // Renders a frame, applies it to the model and returns its bytes.
  std::string Frame() {
    std::string out;
    renderer_.Render(machine_, out);
    model_.Apply(out);
    EXPECT_TRUE(model_.errors().empty()) << model_.errors().front();
    EXPECT_FALSE(model_.in_sync());
    return out;
  }

  void SetCell(int column, int row, std::uint8_t character, std::uint8_t attribute) {
    std::uint8_t* cell = machine_.VideoMemory() + (row - 1) * 160 + (column - 1) * 2;
    cell[0] = character;
    cell[1] = attribute;
  }

  void Fill(std::uint8_t character, std::uint8_t attribute) {
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column)
        SetCell(column, row, character, attribute);
    }
  }

  void SetDac(std::uint8_t index, pc::DacColour colour) {
    machine_.PortOut(pc::kDacWriteIndexPort, index);
    machine_.PortOut(pc::kDacDataPort, colour.red);
    machine_.PortOut(pc::kDacDataPort, colour.green);
    machine_.PortOut(pc::kDacDataPort, colour.blue);
  }

  // What a text colour is to show as, comparable with Shown(): the colour
  // sent, or on the palette route the DAC's colour itself.
  TerminalColour TextColour(int colour) const {
    const std::uint8_t entry = machine_.AttributeMap()[static_cast<std::size_t>(colour)];
    const ColourDepth depth =
        Palette() ? ColourDepth::kTrueColour : (Bbs() ? ColourDepth::k16 : Profile().colours);
    return ResolveColour(depth, machine_.GetDac().Entry(entry));
  }
  TerminalColour Shown(TerminalColour colour) const {
    return Palette() ? model_.ShownRgb(colour) : colour;
  }

  // The model shows what the machine shows: the glyph, and the colours the
  // cell can show (a blank only its background, a steady block only its ink).
  bool ShowsCell(const ModelCell& shown, std::uint8_t character, std::uint8_t attribute) const {
    const TerminalColour fg = TextColour(attribute & 0x0F);
    const TerminalColour bg = TextColour((attribute >> 4) & 0x07);
    // A BBS terminal cannot blink: its SGR 5 gives the bright backgrounds.
    const bool blink = (attribute & 0x80) != 0 && !Bbs();
    const bool shown_blink = shown.blink && !Bbs();
    const TerminalColour shown_fg = Shown(shown.fg), shown_bg = Shown(shown.bg);
    if (character == 0 || character == 32 || character == 255 || fg == bg) {
      // On the palette route the glyph may be drawn in colours that are alike.
      const bool blank = shown.glyph == U' ' || shown.glyph == U'\u00A0' ||
                         (Palette() && shown_fg == shown_bg && shown_blink == blink);
      return blank && shown_bg == bg;
    }
    if (shown.glyph != ExpectedGlyph(character) || shown_fg != fg) return false;
    if (character == 219 && !blink) return true;
    return shown_bg == bg && shown_blink == blink;
  }

  // Where the terminal would scroll and has no ICH, a glyph in the last
  // cell is left out: the cell is erased in its background, or in its ink
  // where that fills it (the full block).
  bool ShowsLastCellLeftOut(const ModelCell& shown, std::uint8_t character,
                            std::uint8_t attribute) const {
    const int colour = character == 219 ? attribute & 0x0F : (attribute >> 4) & 0x07;
    return shown.glyph == U' ' && Shown(shown.bg) == TextColour(colour);
  }
  bool ShowsCellAt(int column, int row, std::uint8_t character, std::uint8_t attribute) const {
    const ModelCell& shown = model_.Cell(column, row);
    const TerminalDialect& dialect = Profile().dialect;
    if (column == 80 && row == 25 && dialect.wraps_at_once && !dialect.insert_character) {
      return ShowsCell(shown, character, attribute) ||
             ShowsLastCellLeftOut(shown, character, attribute);
    }
    return ShowsCell(shown, character, attribute);
  }

  void ExpectModelShowsMachine() {
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const std::uint8_t* cell = machine_.VideoMemory() + (row - 1) * 160 + (column - 1) * 2;
        const ModelCell& shown = model_.Cell(column, row);
        if (!ShowsCellAt(column, row, cell[0], cell[1])) {
          ADD_FAILURE() << "cell " << column << "," << row << " code " << int{cell[0]}
                        << " attribute " << int{cell[1]} << " shows U+" << std::hex
                        << static_cast<std::uint32_t>(shown.glyph) << " fg " << shown.fg << " bg "
                        << shown.bg << " blink " << shown.blink;
          return;
        }
      }
    }
    const pc::CursorPosition position = machine_.GetCursorPosition();
    ASSERT_EQ(model_.cursor_visible(), machine_.GetCursorShape().Visible());
    if (model_.cursor_visible()) {
      EXPECT_EQ(model_.cursor_row(), position.row);
      EXPECT_EQ(model_.cursor_column(), position.column);
      if (!Bbs()) {
        EXPECT_EQ(model_.cursor_style(), 3);
      }
    }
  }

  IdleHost host_;
  pc::Machine machine_{host_};
  Renderer renderer_;
  TerminalModel model_;
};

INSTANTIATE_TEST_SUITE_P(Modes, RendererTest, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RendererTest, EveryByteRendersAsItsGlyph) {
  for (int code = 0; code < 256; ++code) {
    SetCell(code % 80 + 1, code / 80 + 1, static_cast<std::uint8_t>(code), 0x1F);
  }
  const std::string out = Frame();
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(model_.Cell(code % 80 + 1, code / 80 + 1).glyph,
              ExpectedGlyph(static_cast<std::uint8_t>(code)))
        << "code " << code;
  }
  // The model has checked the stream; no C0 byte but ESC (and, on the BBS
  // terminal, the glyphs it draws for them) leaves here either.
  for (char byte : out) {
    const auto value = static_cast<std::uint8_t>(byte);
    if (Bbs()) {
      for (std::uint8_t control : {0, 7, 8, 9, 10, 12, 13, 127}) {
        EXPECT_NE(value, control) << "raw control byte";
      }
    } else {
      EXPECT_TRUE(value >= 0x20 || value == 0x1B) << "raw byte " << int{value};
    }
  }
  EXPECT_EQ(model_.WrittenCount(), 2000);
  ExpectModelShowsMachine();
}

TEST_P(RendererTest, UnchangedFramesCostNothing) {
  Fill(177, 0x4E);
  EXPECT_FALSE(Frame().empty());
  EXPECT_EQ(Frame(), "");
  SetCell(5, 5, 'x', 0x07);
  EXPECT_FALSE(Frame().empty());
  EXPECT_EQ(Frame(), "");
  EXPECT_EQ(model_.sync_frames(), Profile().dialect.synchronized_output ? 2 : 0)
      << "a BBS terminal and GNU screen have no synchronized output";
}

TEST_P(RendererTest, TwoCellChangeIsSmall) {
  std::mt19937 random(7);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      SetCell(column, row, static_cast<std::uint8_t>(random()),
              static_cast<std::uint8_t>(random()));
    }
  }
  machine_.SetCursorShape(kHiddenCursor, 0);
  Frame();
  SetCell(60, 1, 'R', 0x7F);
  SetCell(24, 1, 'A', 0x07);
  const std::string out = Frame();
  EXPECT_LT(out.size(), 100u);
  EXPECT_EQ(model_.WrittenCount(), 2);
  ExpectModelShowsMachine();
}

TEST_P(RendererTest, DacChangeRedrawsOnlyCellsOfThatColour) {
  Fill('x', 0x07);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 40; ++column) {
      SetCell(column, row, column % 2 == 0 ? 'x' : ' ', 0x1E);  // yellow on blue
    }
  }
  Frame();
  SetDac(1, {10, 20, 63});  // blue: every cell on the left
  const std::string blue = Frame();
  if (Palette()) {
    // The entry changes, and no cell is drawn again.
    EXPECT_EQ(model_.WrittenCount(), 0);
    EXPECT_NE(blue.find("\x1b]4;4;rgb:28/51/ff\x1b\\"), std::string::npos)
        << "the VGA's blue is ANSI's colour 4";
    EXPECT_LT(blue.size(), 40u);
    ExpectModelShowsMachine();
    return;
  }
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(model_.WrittenAt(column, row), column <= 40) << column << "," << row;
    }
  }
  ExpectModelShowsMachine();
  SetDac(62, {63, 40, 0});  // yellow: only the cells with ink on the left
  const std::string out = Frame();
  if (Profile().colours != ColourDepth::k16 && !Bbs()) {
    EXPECT_EQ(out.find("48;"), std::string::npos) << "the background did not change";
  }
  // The blanks between may be sent again where that is cheaper than a move.
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (column % 2 == 1 && column < 40) continue;
      EXPECT_EQ(model_.WrittenAt(column, row), column <= 40) << column << "," << row;
    }
  }
  ExpectModelShowsMachine();
}

// Changes a cell cannot show cost nothing; those it can show are drawn.
TEST_P(RendererTest, CellsCompareByWhatTheyShow) {
  struct Case {
    const char* name;
    std::uint8_t character, attribute, new_character, new_attribute;
    bool drawn;
  };
  const Case cases[] = {
      {"blank takes another ink", ' ', 0x17, ' ', 0x1E, false},
      {"space becomes no-break space", ' ', 0x17, 255, 0x17, false},
      {"space becomes code 0", ' ', 0x17, 0, 0x1C, false},
      {"blank blinks", ' ', 0x17, ' ', 0x97, false},
      {"blank takes another background", ' ', 0x17, ' ', 0x27, true},
      {"block takes another background", 219, 0x1E, 219, 0x2E, false},
      {"block starts to blink", 219, 0x1E, 219, 0x9E, true},
      {"block takes another ink", 219, 0x1E, 219, 0x1C, true},
      {"letter takes another background", 'A', 0x1E, 'A', 0x2E, true},
      {"letter becomes another", 'A', 0x1E, 'B', 0x1E, true},
      {"ink in the background's colour is blank", 'A', 0x11, ' ', 0x17, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    SetCell(10, 10, test.character, test.attribute);
    Frame();
    SetCell(10, 10, test.new_character, test.new_attribute);
    const bool blink_only = std::string_view(test.name) == "block starts to blink";
    EXPECT_EQ(!Frame().empty(), test.drawn && !(Bbs() && blink_only))
        << "a BBS terminal cannot blink";
    ExpectModelShowsMachine();
  }
}

TEST_P(RendererTest, CursorFollowsTheBiosShapeAndConsolePosition) {
  machine_.SetCursorShape(kHiddenCursor | 0x06, 0x07);
  Frame();
  EXPECT_FALSE(model_.cursor_visible());
  machine_.SetCursorShape(0x06, 0x07);
  machine_.SetCursorPosition({12, 7});
  Frame();
  ExpectModelShowsMachine();
  machine_.SetCursorPosition({80, 25});
  const std::string moved = Frame();
  EXPECT_LT(moved.size(), 30u);
  ExpectModelShowsMachine();
  SetCell(80, 25, 'z', 0x07);  // the line fills and the cursor must come back
  Frame();
  ExpectModelShowsMachine();
  machine_.SetCursorShape(kHiddenCursor, 0);
  Frame();
  ExpectModelShowsMachine();
  EXPECT_EQ(Frame(), "");
}

// After the last column the terminal waits to wrap: only an absolute move
// may follow, never a glyph or a relative move.
TEST_P(RendererTest, FullLineIsLeftByAnAbsoluteMove) {
  machine_.SetCursorShape(kHiddenCursor, 0);
  Frame();
  const struct {
    int column;
    std::uint8_t character;
  } edits[] = {{80, 'a'}, {79, 'b'}, {80, 'c'}, {80, 'd'}, {1, 'e'}};
  for (const auto& edit : edits) {
    SetCell(edit.column, 3, edit.character, 0x1E);
    EXPECT_FALSE(Frame().empty());
    ExpectModelShowsMachine();
  }
}

// A page of text rows under a fixed header, as the viewer shows it.
void PageRow(int page_row, std::uint8_t* row) {
  const std::string text = "Line " + std::to_string(page_row) + " of the page, with words in it";
  for (int column = 0; column < 80; ++column) {
    const bool in_text = column >= 2 && column < 2 + static_cast<int>(text.size());
    row[2 * column] = in_text ? static_cast<std::uint8_t>(text[column - 2]) : ' ';
    row[2 * column + 1] = page_row % 9 == 0 ? 0x1E : 0x07;
  }
}

TEST_P(RendererTest, ScrolledRowsAreMovedNotRedrawn) {
  if (Profile().dialect.row_moves == RowMoves::kNone)
    GTEST_SKIP() << "this terminal's rows are never moved";
  machine_.SetCursorShape(kHiddenCursor, 0);
  for (int row = 1; row <= 5; ++row) {
    for (int column = 1; column <= 80; ++column)
      SetCell(column, row, static_cast<std::uint8_t>(176 + row), 0x4F);
  }
  const auto show_page_from = [this](int top) {
    for (int row = 6; row <= 25; ++row)
      PageRow(top + row - 6, machine_.VideoMemory() + (row - 1) * 160);
  };
  show_page_from(0);
  Frame();
  const struct {
    const char* name;
    int top;
    int scrolls;
  } steps[] = {{"a line down", 1, 1},
               {"another", 2, 2},
               {"a line up", 1, 3},
               {"a page down redraws", 21, 3},
               {"a line down again", 22, 4}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    show_page_from(step.top);
    const std::string out = Frame();
    ExpectModelShowsMachine();
    EXPECT_EQ(model_.scrolls(), step.scrolls);
    if (model_.scrolls() == step.scrolls && step.top != 21) {
      EXPECT_LE(out.size(), 100u);
      EXPECT_LE(model_.WrittenCount(), 80) << "only the row that came in is drawn";
    }
  }
}

// A scroll that cannot start from what the terminal shows (its colours just
// changed, or the header moved along) is not made: the picture stays right.
TEST_P(RendererTest, NoScrollWhereItWouldMoveWrongRows) {
  machine_.SetCursorShape(kHiddenCursor, 0);
  for (int row = 1; row <= 25; ++row)
    PageRow(row, machine_.VideoMemory() + (row - 1) * 160);
  Frame();
  for (int row = 1; row <= 25; ++row)
    PageRow(row + 1, machine_.VideoMemory() + (row - 1) * 160);
  SetDac(7, {63, 0, 0});
  Frame();
  // On the palette route the colours change in the palette, not in the cells.
  const int scrolls = Palette() && MovesRows() ? 1 : 0;
  EXPECT_EQ(model_.scrolls(), scrolls);
  ExpectModelShowsMachine();
  for (int row = 1; row <= 25; ++row)
    PageRow(row + 2, machine_.VideoMemory() + (row - 1) * 160);
  Frame();
  EXPECT_EQ(model_.scrolls(), MovesRows() ? scrolls + 1 : 0);
  ExpectModelShowsMachine();
}

TEST_P(RendererTest, OneBellForEachRing) {
  Frame();
  machine_.RingBell();
  machine_.RingBell();
  machine_.RingBell();
  EXPECT_EQ(Frame(), "\a\a\a");
  EXPECT_EQ(model_.bells(), 3);
  EXPECT_EQ(Frame(), "");
}

TEST_P(RendererTest, InvalidateRepaintsEverything) {
  Fill(176, 0x35);
  Frame();
  renderer_.Invalidate();
  TerminalModel fresh(Profile());
  std::string out;
  renderer_.Render(machine_, out);
  fresh.Apply(out);
  EXPECT_TRUE(fresh.errors().empty());
  EXPECT_EQ(fresh.WrittenCount(), 2000);
  EXPECT_TRUE(fresh.cursor_visible());
  EXPECT_NE(out.find("\x1b[0m"), std::string::npos) << "attributes left by others are reset";
}

// Random edits, palette changes, cursor moves and bells, frame after frame:
// what the terminal shows always matches the machine.
TEST_P(RendererTest, TerminalFollowsTheMachineThroughRandomFrames) {
  std::mt19937 random(2026);
  const std::uint8_t characters[] = {0, ' ', 255, 219, 'A', 'z', 176, 205, 7, 13, 27, 127};
  int bells = 0;
  for (int frame = 0; frame < 300; ++frame) {
    const int edits = static_cast<int>(random() % 40);
    for (int edit = 0; edit < edits; ++edit) {
      SetCell(static_cast<int>(random() % 80) + 1, static_cast<int>(random() % 25) + 1,
              characters[random() % std::size(characters)], static_cast<std::uint8_t>(random()));
    }
    if (random() % 4 == 0) {
      const std::uint8_t entry = machine_.AttributeMap()[random() % 16];
      SetDac(entry,
             {static_cast<std::uint8_t>(random() % 64), static_cast<std::uint8_t>(random() % 64),
              static_cast<std::uint8_t>(random() % 64)});
    }
    if (random() % 3 == 0) {
      machine_.SetCursorPosition({static_cast<std::uint8_t>(random() % 80 + 1),
                                  static_cast<std::uint8_t>(random() % 25 + 1)});
    }
    if (random() % 5 == 0) machine_.SetCursorShape(random() % 2 == 0 ? 0x06 : 0x26, 0x07);
    if (random() % 7 == 0) {
      machine_.RingBell();
      ++bells;
    }
    if (random() % 6 == 0) testing::MoveRowsByOne(machine_, random);
    if (random() % 50 == 0) renderer_.Invalidate();
    SCOPED_TRACE("frame " + std::to_string(frame));
    Frame();
    ExpectModelShowsMachine();
    ASSERT_EQ(model_.bells(), bells);
  }
  if (MovesRows()) {
    EXPECT_GT(model_.scrolls(), 0) << "the run should move rows";
  } else {
    EXPECT_EQ(model_.scrolls(), 0);
  }
}

TEST(ResolveColourTest, NearestOfThePalette) {
  struct Case {
    ColourDepth depth;
    pc::DacColour colour;
    TerminalColour expected;
  };
  const Case cases[] = {
      {ColourDepth::kTrueColour, {63, 0, 21}, 0xFF0055},
      {ColourDepth::kTrueColour, {42, 42, 42}, 0xAAAAAA},
      {ColourDepth::k256, {0, 0, 0}, 16},
      {ColourDepth::k256, {63, 63, 63}, 231},
      {ColourDepth::k256, {63, 0, 0}, 196},
      {ColourDepth::k256, {42, 42, 42}, 248},  // grey 168 is nearer than cube 175
      {ColourDepth::k256, {0, 0, 42}, 19},     // cube blue 175
      {ColourDepth::k256, {1, 1, 1}, 16},
      {ColourDepth::k16, {0, 0, 0}, 0},
      {ColourDepth::k16, {42, 0, 0}, 1},
      {ColourDepth::k16, {0, 0, 42}, 4},
      {ColourDepth::k16, {42, 21, 0}, 3},
      {ColourDepth::k16, {21, 21, 21}, 8},
      {ColourDepth::k16, {63, 21, 21}, 9},
      {ColourDepth::k16, {60, 60, 60}, 15},
      {ColourDepth::k16, {30, 30, 30}, 8},
      {ColourDepth::k16, {36, 36, 36}, 7},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(ResolveColour(test.depth, test.colour), test.expected)
        << int{test.colour.red} << "," << int{test.colour.green} << "," << int{test.colour.blue}
        << " at depth " << static_cast<int>(test.depth);
  }
}

}  // namespace
}  // namespace host::terminal
