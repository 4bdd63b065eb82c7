// The renderer's output read by a real terminal emulator (libvterm): after
// every frame of a random run the emulator's cells, colours and cursor are
// what the machine shows, and nothing ever scrolled.

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/code_page_437.hpp"
#include "base/utf8.hpp"
#include "pc/idle_host.hpp"
#include "random_frames.hpp"
#include "render/renderer.hpp"
#include "terminal_model.hpp"

namespace host::terminal {
namespace {

using pc::IdleHost;

struct Emulator {
  Emulator() : vterm(vterm_new(25, 80), vterm_free) {
    vterm_set_utf8(vterm.get(), 1);
    screen = vterm_obtain_screen(vterm.get());
    callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      auto* self = static_cast<Emulator*>(user);
      if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = value->boolean != 0;
      if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape = value->number;
      if (prop == VTERM_PROP_CURSORBLINK) self->cursor_blink = value->boolean != 0;
      return 1;
    };
    callbacks.sb_pushline = [](int, const VTermScreenCell*, void* user) {
      ++static_cast<Emulator*>(user)->scrolled_lines;
      return 1;
    };
    vterm_screen_set_callbacks(screen, &callbacks, this);
    // libvterm keeps a palette but reads no OSC 4 or OSC 104: this sets it.
    fallbacks.osc = [](const char* command, std::size_t length, void* user) {
      static_cast<Emulator*>(user)->Palette(std::string_view(command, length));
      return 1;
    };
    vterm_screen_set_unrecognised_fallbacks(screen, &fallbacks, this);
    vterm_screen_reset(screen, 1);
    for (int index = 0; index < 16; ++index)
      vterm_state_get_palette_color(State(), index, &own_palette[static_cast<std::size_t>(index)]);
  }
  VTermState* State() const { return vterm_obtain_state(vterm.get()); }
  void Palette(std::string_view command) {
    std::vector<std::string> fields(1);
    for (char ch : command) {
      if (ch == ';') {
        fields.emplace_back();
      } else {
        fields.back().push_back(ch);
      }
    }
    if (fields[0] == "104") {
      for (int index = 0; index < 16; ++index) {
        vterm_state_set_palette_color(State(), index,
                                      &own_palette[static_cast<std::size_t>(index)]);
      }
      return;
    }
    if (fields[0] != "4") return;
    ++palette_commands;
    for (std::size_t at = 1; at + 1 < fields.size(); at += 2) {
      unsigned red = 0, green = 0, blue = 0;
      if (std::sscanf(fields[at + 1].c_str(), "rgb:%2x/%2x/%2x", &red, &green, &blue) != 3) {
        continue;
      }
      VTermColor colour;
      vterm_color_rgb(&colour, static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                      static_cast<std::uint8_t>(blue));
      vterm_state_set_palette_color(State(), std::stoi(fields[at]), &colour);
    }
  }
  // A colour as 0xRRGGBB, through the palette where it is an index.
  std::uint32_t Rgb(VTermColor colour) const {
    vterm_screen_convert_color_to_rgb(screen, &colour);
    return (std::uint32_t{colour.rgb.red} << 16) | (std::uint32_t{colour.rgb.green} << 8) |
           colour.rgb.blue;
  }
  void Write(const std::string& bytes) {
    vterm_input_write(vterm.get(), bytes.data(), bytes.size());
  }
  VTermScreenCell Cell(int column, int row) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  VTermPos Cursor() const {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(vterm.get()), &position);
    return position;
  }

  std::unique_ptr<VTerm, void (*)(VTerm*)> vterm;
  VTermScreen* screen = nullptr;
  VTermScreenCallbacks callbacks{};
  VTermParserCallbacks fallbacks{};
  std::array<VTermColor, 16> own_palette{};
  int palette_commands = 0;
  bool cursor_visible = true;
  int cursor_shape = 0;
  bool cursor_blink = false;
  int scrolled_lines = 0;
};

// The emulator's colour as a TerminalColour of `depth`, or -1.
std::int64_t ColourOf(ColourDepth depth, VTermColor colour) {
  if (depth == ColourDepth::kTrueColour && VTERM_COLOR_IS_RGB(&colour)) {
    return (colour.rgb.red << 16) | (colour.rgb.green << 8) | colour.rgb.blue;
  }
  if (depth != ColourDepth::kTrueColour && VTERM_COLOR_IS_INDEXED(&colour)) {
    return colour.indexed.idx;
  }
  return -1;
}

// The next frame of a random run: cells, DAC entries, the cursor, and now
// and then part of the screen moved by a row as a viewer step moves it.
void RandomFrame(pc::Machine& machine, std::mt19937& random, int frame) {
  const std::uint8_t characters[] = {0, ' ', 255, 219, 'A', 'q', 176, 178, 205, 1, 13, 127};
  const int edits = frame == 0 ? 2000 : static_cast<int>(random() % 60);
  for (int edit = 0; edit < edits; ++edit) {
    const std::size_t cell = frame == 0 ? static_cast<std::size_t>(edit) : random() % 2000;
    machine.VideoMemory()[2 * cell] = characters[random() % std::size(characters)];
    machine.VideoMemory()[2 * cell + 1] = static_cast<std::uint8_t>(random());
  }
  if (random() % 3 == 0) {
    machine.PortOut(pc::kDacWriteIndexPort, machine.AttributeMap()[random() % 16]);
    for (int component = 0; component < 3; ++component) {
      machine.PortOut(pc::kDacDataPort, static_cast<std::uint8_t>(random() % 64));
    }
  }
  if (random() % 3 == 0) {
    machine.SetCursorPosition({static_cast<std::uint8_t>(random() % 80 + 1),
                               static_cast<std::uint8_t>(random() % 25 + 1)});
  }
  if (random() % 4 == 0) machine.SetCursorShape(random() % 2 == 0 ? 0x06 : 0x26, 0x07);
  if (random() % 5 == 0) testing::MoveRowsByOne(machine, random);
}

class RendererOnVtermTest : public ::testing::TestWithParam<ColourDepth> {};

INSTANTIATE_TEST_SUITE_P(Depths, RendererOnVtermTest,
                         ::testing::Values(ColourDepth::kTrueColour, ColourDepth::k256,
                                           ColourDepth::k16),
                         [](const auto& info) { return testing::DepthName(info.param); });

TEST_P(RendererOnVtermTest, EmulatorShowsTheMachineFrameAfterFrame) {
  const ColourDepth depth = GetParam();
  IdleHost host;
  pc::Machine machine(host);
  Renderer renderer(depth);
  Emulator emulator;
  std::mt19937 random(437);
  int scroll_frames = 0;
  for (int frame = 0; frame < 150; ++frame) {
    RandomFrame(machine, random, frame);
    std::string out;
    renderer.Render(machine, out);
    emulator.Write(out);
    if (out.find("\x1b[r") != std::string::npos) ++scroll_frames;
    SCOPED_TRACE("frame " + std::to_string(frame));
    ASSERT_EQ(emulator.scrolled_lines, 0);

    std::array<std::int64_t, 16> colours{};
    for (int colour = 0; colour < 16; ++colour) {
      colours[static_cast<std::size_t>(colour)] = ResolveColour(
          depth, machine.GetDac().Entry(machine.AttributeMap()[static_cast<std::size_t>(colour)]));
    }
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const std::uint8_t* cell = machine.VideoMemory() + (row - 1) * 160 + (column - 1) * 2;
        const std::int64_t fg = colours[cell[1] & 0x0F], bg = colours[(cell[1] >> 4) & 0x07];
        const bool blink = (cell[1] & 0x80) != 0;
        const VTermScreenCell shown = emulator.Cell(column, row);
        const char32_t glyph = shown.chars[0] == 0 ? U' ' : shown.chars[0];
        bool right = ColourOf(depth, shown.bg) == bg || (cell[0] == 219 && !blink);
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
    if (emulator.cursor_visible) {
      EXPECT_EQ(emulator.Cursor().row + 1, machine.GetCursorPosition().row);
      EXPECT_EQ(emulator.Cursor().col + 1, machine.GetCursorPosition().column);
      EXPECT_EQ(emulator.cursor_shape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
      EXPECT_TRUE(emulator.cursor_blink);
    }
  }
  EXPECT_GT(scroll_frames, 0) << "the run should move rows with a scroll region";
}

// A BBS terminal in front of libvterm: outside control sequences every byte
// but ESC and BEL is drawn as its code page 437 glyph.
class Cp437Shim {
 public:
  std::string ToUtf8(std::string_view bytes) {
    std::string out;
    for (const char byte : bytes) {
      const auto code = static_cast<std::uint8_t>(byte);
      switch (state_) {
        case State::kText:
          if (code == 0x1B) {
            state_ = State::kEscape;
          } else if (code != 0x07) {
            char glyph[4];
            out.append(glyph, pc::EncodeUtf8(pc::Cp437ToUnicode(code), glyph));
            continue;
          }
          break;
        case State::kEscape:
          state_ = byte == '[' ? State::kCsi : byte == ']' ? State::kString : State::kText;
          break;
        case State::kCsi:
          if (code >= 0x40) state_ = State::kText;
          break;
        case State::kString:
          if (code == 0x1B) state_ = State::kStringEscape;
          break;
        case State::kStringEscape:
          state_ = State::kText;
          break;
      }
      out.push_back(byte);
    }
    return out;
  }

 private:
  enum class State { kText, kEscape, kCsi, kString, kStringEscape };
  State state_ = State::kText;
};

struct PaletteMode {
  const char* name;
  TerminalProfile profile;
};

void PrintTo(const PaletteMode& mode, std::ostream* out) {
  *out << mode.name;
}

TerminalProfile PaletteRoute(bool one_entry_at_a_time, bool cp437) {
  TerminalProfile profile{.colours = ColourDepth::kTrueColour};
  profile.fades = FadeRoute::kPalette;
  profile.palette_entry_by_entry = one_entry_at_a_time;
  if (cp437) {
    profile.glyphs = GlyphEncoding::kCp437;
    profile.colours = ColourDepth::k16;
    profile.dialect = kCtermDialect;  // the BBS terminal with a palette
  }
  return profile;
}

class PaletteRouteOnVtermTest : public ::testing::TestWithParam<PaletteMode> {};

INSTANTIATE_TEST_SUITE_P(Modes, PaletteRouteOnVtermTest,
                         ::testing::Values(PaletteMode{"OneSequence", PaletteRoute(false, false)},
                                           PaletteMode{"OneEntryAtATime",
                                                       PaletteRoute(true, false)},
                                           PaletteMode{"Cp437", PaletteRoute(true, true)}),
                         [](const auto& info) { return std::string(info.param.name); });

// On the palette route the emulator's palette carries the DAC: every cell
// shows the DAC's colour of its text colour, frame after frame, and a frame
// that only changes the DAC redraws no cell.
TEST_P(PaletteRouteOnVtermTest, EmulatorShowsTheDacThroughItsPalette) {
  const TerminalProfile& profile = GetParam().profile;
  const bool cp437 = profile.glyphs == GlyphEncoding::kCp437;
  IdleHost host;
  pc::Machine machine(host);
  Renderer renderer(profile);
  Emulator emulator;
  vterm_state_set_bold_highbright(emulator.State(), cp437 ? 1 : 0);
  Cp437Shim shim;
  std::mt19937 random(1024);
  for (int frame = 0; frame < 120; ++frame) {
    RandomFrame(machine, random, frame);
    std::string out;
    renderer.Render(machine, out);
    emulator.Write(cp437 ? shim.ToUtf8(out) : out);
    SCOPED_TRACE("frame " + std::to_string(frame));
    ASSERT_EQ(emulator.scrolled_lines, 0);

    std::array<std::uint32_t, 16> colours{};
    for (std::size_t colour = 0; colour < 16; ++colour) {
      colours[colour] = ResolveColour(ColourDepth::kTrueColour,
                                      machine.GetDac().Entry(machine.AttributeMap()[colour]));
    }
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const std::uint8_t* cell = machine.VideoMemory() + (row - 1) * 160 + (column - 1) * 2;
        const std::uint32_t fg = colours[cell[1] & 0x0F], bg = colours[(cell[1] >> 4) & 0x07];
        const VTermScreenCell shown = emulator.Cell(column, row);
        const char32_t glyph = shown.chars[0] == 0 ? U' ' : shown.chars[0];
        const std::uint32_t shown_fg = emulator.Rgb(shown.fg), shown_bg = emulator.Rgb(shown.bg);
        const bool blank = glyph == U' ' || glyph == U'\u00A0';
        // A BBS terminal cannot blink, so there a blinking block is steady too.
        const bool steady_block = cell[0] == 219 && ((cell[1] & 0x80) == 0 || cp437);
        bool right = shown_bg == bg || steady_block;
        if (cell[0] == 0 || cell[0] == ' ' || cell[0] == 255 || fg == bg) {
          right = right && (blank || shown_fg == shown_bg);
        } else {
          const char32_t expected =
              cp437 ? testing::BbsTerminalGlyph(cell[0]) : pc::Cp437ToUnicode(cell[0]);
          right = right && glyph == expected && shown_fg == fg;
        }
        ASSERT_TRUE(right) << "cell " << column << "," << row << " code " << int{cell[0]}
                           << " attribute " << int{cell[1]} << " shows U+" << std::hex
                           << static_cast<std::uint32_t>(glyph) << " in " << shown_fg << " on "
                           << shown_bg;
      }
    }
  }
  EXPECT_GT(emulator.palette_commands, 0);

  // A fade step: the DAC alone changes, and only the palette is sent.
  std::string fade;
  machine.PortOut(pc::kDacWriteIndexPort, machine.AttributeMap()[7]);
  for (int component = 0; component < 3; ++component)
    machine.PortOut(pc::kDacDataPort, 5);
  renderer.Render(machine, fade);
  EXPECT_LT(fade.size(), 60u) << "one entry changed";
  emulator.Write(cp437 ? shim.ToUtf8(fade) : fade);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const std::uint8_t* cell = machine.VideoMemory() + (row - 1) * 160 + (column - 1) * 2;
      const VTermScreenCell shown = emulator.Cell(column, row);
      const bool drawn_blank =
          shown.chars[0] == 0 || shown.chars[0] == U' ' || shown.chars[0] == U'\u00A0';
      if ((cell[1] & 0x0F) != 7 || drawn_blank) continue;
      ASSERT_EQ(emulator.Rgb(shown.fg), 0x141414u)
          << column << "," << row << " code " << int{cell[0]} << " attribute " << int{cell[1]}
          << " shows U+" << std::hex << static_cast<std::uint32_t>(shown.chars[0]);
    }
  }
}

}  // namespace
}  // namespace host::terminal
