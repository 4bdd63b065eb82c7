// The renderer's output read by a real terminal emulator (libvterm): after
// every frame of a random run the emulator's cells, colours and cursor are
// what the machine shows, and nothing ever scrolled.

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "base/code_page_437.hpp"
#include "host/terminal/renderer.hpp"
#include "pc/idle_host.hpp"
#include "terminal_model.hpp"

namespace host::terminal {
namespace {

using pc::IdleHost;

// One 25 by 80 libvterm terminal plus the state it reports through callbacks. The constructor
// hands libvterm the addresses of `callbacks` and of the object itself, so an Emulator must stay
// where it was built.
struct Emulator {
  Emulator() : vterm(vterm_new(25, 80), vterm_free) {
    // Without UTF-8 mode a glyph's two or three bytes would be taken as separate characters.
    vterm_set_utf8(vterm.get(), 1);
    screen = vterm_obtain_screen(vterm.get());
    callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      auto* self = static_cast<Emulator*>(user);
      if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = value->boolean != 0;
      if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape = value->number;
      if (prop == VTERM_PROP_CURSORBLINK) self->cursor_blink = value->boolean != 0;
      return 1;
    };
    // libvterm calls this when a line leaves the top of the screen for the scrollback, so a
    // nonzero count means the picture was pushed up.
    callbacks.sb_pushline = [](int, const VTermScreenCell*, void* user) {
      ++static_cast<Emulator*>(user)->scrolled_lines;
      return 1;
    };
    // Callbacks go in before the reset, so the cursor properties that the reset reports already
    // land in the fields.
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_screen_reset(screen, 1);
  }
  void Write(const std::string& bytes) {
    vterm_input_write(vterm.get(), bytes.data(), bytes.size());
  }
  // Takes the machine's 1-based column and row; libvterm counts from 0 and puts the row first, so
  // Cell(1, 1) reads {0, 0}.
  VTermScreenCell Cell(int column, int row) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  // Zero-based, unlike the arguments of Cell; the test adds 1 before comparing.
  VTermPos Cursor() const {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(vterm.get()), &position);
    return position;
  }

  std::unique_ptr<VTerm, void (*)(VTerm*)> vterm;
  VTermScreen* screen = nullptr;
  VTermScreenCallbacks callbacks{};
  bool cursor_visible = true;
  int cursor_shape = 0;
  bool cursor_blink = false;
  int scrolled_lines = 0;
};

// The emulator's colour as a TerminalColour of `depth`, or -1.
std::int64_t ColourOf(ColourDepth depth, VTermColor colour) {
  // Packed as 0xRRGGBB: red 255, green 128, blue 0 gives 0xFF8000.
  if (depth == ColourDepth::kTrueColour && VTERM_COLOR_IS_RGB(&colour)) {
    return (colour.rgb.red << 16) | (colour.rgb.green << 8) | colour.rgb.blue;
  }
  if (depth != ColourDepth::kTrueColour && VTERM_COLOR_IS_INDEXED(&colour)) {
    return colour.indexed.idx;
  }
  // A colour of the wrong kind for the depth is not converted: -1 makes the comparison fail.
  return -1;
}

class RendererOnVtermTest : public ::testing::TestWithParam<ColourDepth> {};

INSTANTIATE_TEST_SUITE_P(Depths, RendererOnVtermTest,
                         ::testing::Values(ColourDepth::kTrueColour, ColourDepth::k256,
                                           ColourDepth::k16),
                         [](const auto& info) { return testing::DepthName(info.param); });

// Each frame makes random changes to the machine, renders them into a fresh string, feeds that to
// the same emulator and compares all 2000 cells. Renderer and emulator live through the whole run,
// so an error in an incremental update shows in a later comparison.
TEST_P(RendererOnVtermTest, EmulatorShowsTheMachineFrameAfterFrame) {
  const ColourDepth depth = GetParam();
  IdleHost host;
  pc::Machine machine(host);
  Renderer renderer(depth);
  Emulator emulator;
  // The fixed seed gives the same run each time, so a failing frame number can be reproduced.
  std::mt19937 random(437);
  int scroll_frames = 0;
  // Three blanks (0, space, 255), the full block 219, and glyphs whose codes 1, 13 and 127 would
  // act as control bytes if sent raw.
  const std::uint8_t characters[] = {0, ' ', 255, 219, 'A', 'q', 176, 178, 205, 1, 13, 127};
  for (int frame = 0; frame < 150; ++frame) {
    // Frame 0 fills all 2000 cells in order; later frames touch at most 59, picked at random.
    const int edits = frame == 0 ? 2000 : static_cast<int>(random() % 60);
    for (int edit = 0; edit < edits; ++edit) {
      const std::size_t cell = frame == 0 ? static_cast<std::size_t>(edit) : random() % 2000;
      machine.VideoMemory()[2 * cell] = characters[random() % std::size(characters)];
      machine.VideoMemory()[2 * cell + 1] = static_cast<std::uint8_t>(random());
    }
    if (random() % 3 == 0) {
      // Going through the attribute map picks a DAC entry that one of the 16 text colours uses.
      // The three data writes that follow are its red, green and blue, 0 to 63.
      machine.PortOut(pc::kDacWriteIndexPort, machine.AttributeMap()[random() % 16]);
      for (int component = 0; component < 3; ++component) {
        machine.PortOut(pc::kDacDataPort, static_cast<std::uint8_t>(random() % 64));
      }
    }
    if (random() % 3 == 0) {
      machine.SetCursorPosition({static_cast<std::uint8_t>(random() % 80 + 1),
                                 static_cast<std::uint8_t>(random() % 25 + 1)});
    }
    // The two start values differ in bit 0x20, which on VGA hardware turns the text cursor off.
    if (random() % 4 == 0) machine.SetCursorShape(random() % 2 == 0 ? 0x06 : 0x26, 0x07);
    if (random() % 5 == 0) {
      // Part of the screen moves by a row, as a viewer step moves it.
      const int top = static_cast<int>(random() % 20) + 1;
      // At least one row below `top` and at most 25: for top 20 this gives 21 to 25, so the moves
      // below stay within the 4000 visible bytes.
      const int bottom = top + static_cast<int>(random() % static_cast<unsigned>(25 - top)) + 1;
      std::uint8_t* memory = machine.VideoMemory();
      const std::size_t start = static_cast<std::size_t>(top - 1) * 160;
      const std::size_t length = static_cast<std::size_t>(bottom - top) * 160;
      if (random() % 2 == 0) {
        // Rows top + 1 to bottom move up one and row `bottom` keeps its old content; the other
        // branch mirrors this. Source and target overlap, hence memmove.
        std::memmove(memory + start, memory + start + 160, length);
      } else {
        std::memmove(memory + start + 160, memory + start, length);
      }
    }

    std::string out;
    renderer.Render(machine, out);
    emulator.Write(out);
    // ESC [ r resets the scroll region, so its presence marks a frame that used one.
    if (out.find("\x1b[r") != std::string::npos) ++scroll_frames;
    SCOPED_TRACE("frame " + std::to_string(frame));
    ASSERT_EQ(emulator.scrolled_lines, 0);

    std::array<std::int64_t, 16> colours{};
    for (int colour = 0; colour < 16; ++colour) {
      // Worked out anew each frame because the DAC may have changed: text colour, then attribute
      // map, then DAC entry, then the depth's colour.
      colours[static_cast<std::size_t>(colour)] = ResolveColour(
          depth, machine.GetDac().Entry(machine.AttributeMap()[static_cast<std::size_t>(colour)]));
    }
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const std::uint8_t* cell = machine.VideoMemory() + (row - 1) * 160 + (column - 1) * 2;
        // Attribute 0x9E is foreground 14, background 1, blinking.
        const std::int64_t fg = colours[cell[1] & 0x0F], bg = colours[(cell[1] >> 4) & 0x07];
        const bool blink = (cell[1] & 0x80) != 0;
        const VTermScreenCell shown = emulator.Cell(column, row);
        // libvterm reports 0 for a cell that holds no character, which looks like a space.
        const char32_t glyph = shown.chars[0] == 0 ? U' ' : shown.chars[0];
        // A steady full block covers its cell, so a different background behind it cannot be seen.
        bool right = ColourOf(depth, shown.bg) == bg || (cell[0] == 219 && !blink);
        // With nothing visible but the background, a space and a no-break space are equally right,
        // and foreground and blink are not compared.
        if (cell[0] == 0 || cell[0] == ' ' || cell[0] == 255 || fg == bg) {
          right = right && (glyph == U' ' || glyph == U'\u00A0');
        } else {
          right = right && glyph == pc::Cp437ToUnicode(cell[0]) &&
                  ColourOf(depth, shown.fg) == fg && (shown.attrs.blink != 0) == blink;
        }
        ASSERT_TRUE(right) << "cell " << column << "," << row << " code " << int{cell[0]}
                           << " attribute " << int{cell[1]} << " shows U+" << std::hex
                           << static_cast<std::uint32_t>(glyph);
      }
    }
    ASSERT_EQ(emulator.cursor_visible, machine.GetCursorShape().Visible());
    // Position and shape are compared just while the cursor shows; a hidden one may rest anywhere.
    if (emulator.cursor_visible) {
      EXPECT_EQ(emulator.Cursor().row + 1, machine.GetCursorPosition().row);
      EXPECT_EQ(emulator.Cursor().col + 1, machine.GetCursorPosition().column);
      EXPECT_EQ(emulator.cursor_shape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
      EXPECT_TRUE(emulator.cursor_blink);
    }
  }
  EXPECT_GT(scroll_frames, 0) << "the run should move rows with a scroll region";
}

}  // namespace
}  // namespace host::terminal
