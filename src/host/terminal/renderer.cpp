#include "host/terminal/renderer.hpp"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "pc/code_page_437.hpp"
#include "pc/dac.hpp"

namespace host::terminal {
namespace {

constexpr TerminalColour kAny = 0x1000000;      // a colour the cell cannot show
constexpr TerminalColour kUnknown = 0x2000000;  // the terminal's colour is not known (pen only)

constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr std::string_view kShowCursor = "\x1b[3 q\x1b[?25h";  // blinking underline
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kResetPen = "\x1b[0m";

bool HasNoInk(std::uint8_t character) {
  return character == 0 || character == ' ' || character == 255;
}
constexpr std::uint8_t kFullBlock = 219;

// The UTF-8 form of every code page 437 glyph.
struct Glyph {
  char bytes[4];
  std::uint8_t length;
};
struct GlyphTable {
  Glyph glyphs[256];
  GlyphTable() : glyphs{} {
    for (int code = 0; code < 256; ++code) {
      Glyph& glyph = glyphs[code];
      glyph.length = static_cast<std::uint8_t>(
          pc::EncodeUtf8(pc::Cp437ToUnicode(static_cast<std::uint8_t>(code)), glyph.bytes));
    }
  }
};
const GlyphTable kGlyphs;

}  // namespace

// Where a frame is written: a buffer with room for the largest frame, so
// nothing is checked or grown on the way.
struct Renderer::Output {
  char* end;
  void push_back(char byte) { *end++ = byte; }
  // Copies a whole small field at once (the buffer has the room past the
  // frame's end) and keeps `length` bytes of it.
  template <std::size_t kField>
  void append_field(const char (&bytes)[kField], std::size_t length) {
    std::memcpy(end, bytes, kField);
    end += length;
  }
  void append(std::string_view text) {
    std::memcpy(end, text.data(), text.size());
    end += text.size();
  }
  void append(const char* bytes, std::size_t length) {
    std::memcpy(end, bytes, length);
    end += length;
  }
};

namespace {

// Every changed cell costs at most a move (8 bytes, or as many glyphs), a
// full pen (40 bytes) and a glyph (3 bytes); the cursor and the
// synchronized-output brackets take less than 64 more.
// Fields are copied whole, so up to 32 bytes past the end are written too.
constexpr std::size_t kMaxFrameBytes = pc::kScreenColumns * pc::kScreenRows * 64 + 64 + 32;

// A look: the foreground in bits 0-24, the background in 25-49 (each a
// TerminalColour or kAny), the glyph in 50-57 (32 for no ink), blink in 58.
constexpr std::uint64_t kColourMask = 0x1FFFFFF;
constexpr std::uint64_t MakeLook(TerminalColour fg, TerminalColour bg, std::uint8_t glyph,
                                 bool blink) {
  return fg | (std::uint64_t{bg} << 25) | (std::uint64_t{glyph} << 50) |
         (std::uint64_t{blink} << 58);
}
constexpr TerminalColour LookFg(std::uint64_t look) {
  return static_cast<TerminalColour>(look & kColourMask);
}
constexpr TerminalColour LookBg(std::uint64_t look) {
  return static_cast<TerminalColour>((look >> 25) & kColourMask);
}
constexpr std::uint8_t LookGlyph(std::uint64_t look) {
  return static_cast<std::uint8_t>(look >> 50);
}
constexpr bool LookBlink(std::uint64_t look) {
  return ((look >> 58) & 1) != 0;
}

template <typename Out>
void AppendNumber(unsigned value, Out& out) {
  if (value >= 100) {
    if (value >= 1000) AppendNumber(value / 1000, out);
    out.push_back(static_cast<char>('0' + value / 100 % 10));
  }
  if (value >= 10) out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

int DigitCount(unsigned value) {
  int count = 1;
  while (value >= 10) {
    value /= 10;
    ++count;
  }
  return count;
}

int SquaredDistance(int r1, int g1, int b1, int r2, int g2, int b2) {
  return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

// The xterm 256-colour palette without the themeable 0-15: a 6x6x6 cube from
// 16 and 24 greys from 232.
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int NearestCubeLevel(int value) {
  int best = 0;
  for (int level = 1; level < 6; ++level) {
    if (std::abs(kCubeLevels[level] - value) < std::abs(kCubeLevels[best] - value)) best = level;
  }
  return best;
}

TerminalColour Nearest256(int red, int green, int blue) {
  const int r = NearestCubeLevel(red), g = NearestCubeLevel(green), b = NearestCubeLevel(blue);
  const int cube_distance =
      SquaredDistance(red, green, blue, kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]);
  int grey = ((red + green + blue) / 3 - 3) / 10;  // grey i is 8 + 10 i
  grey = grey < 0 ? 0 : (grey > 23 ? 23 : grey);
  const int level = 8 + 10 * grey;
  const int grey_distance = SquaredDistance(red, green, blue, level, level, level);
  if (grey_distance < cube_distance) return static_cast<TerminalColour>(232 + grey);
  return static_cast<TerminalColour>(16 + 36 * r + 6 * g + b);
}

// The 16 ANSI colours as the VGA draws them (the Linux console's own values).
constexpr int kAnsiColours[16][3] = {
    {0, 0, 0},     {170, 0, 0},     {0, 170, 0},    {170, 85, 0},   {0, 0, 170},   {170, 0, 170},
    {0, 170, 170}, {170, 170, 170}, {85, 85, 85},   {255, 85, 85},  {85, 255, 85}, {255, 255, 85},
    {85, 85, 255}, {255, 85, 255},  {85, 255, 255}, {255, 255, 255}};

TerminalColour Nearest16(int red, int green, int blue) {
  TerminalColour best = 0;
  int best_distance = 1 << 30;
  for (TerminalColour index = 0; index < 16; ++index) {
    const int* ansi = kAnsiColours[index];
    const int distance = SquaredDistance(red, green, blue, ansi[0], ansi[1], ansi[2]);
    if (distance < best_distance) {
      best_distance = distance;
      best = index;
    }
  }
  return best;
}

// Appends the SGR parameters of `colour` as foreground or background.
template <typename Out>
void AppendColour(ColourDepth depth, TerminalColour colour, bool background, Out& out) {
  switch (depth) {
    case ColourDepth::kTrueColour:
      out.append(background ? "48;2;" : "38;2;");
      AppendNumber(colour >> 16, out);
      out.push_back(';');
      AppendNumber((colour >> 8) & 0xFF, out);
      out.push_back(';');
      AppendNumber(colour & 0xFF, out);
      break;
    case ColourDepth::k256:
      out.append(background ? "48;5;" : "38;5;");
      AppendNumber(colour, out);
      break;
    case ColourDepth::k16:
      if (colour < 8) {
        out.push_back(background ? '4' : '3');
      } else {
        out.append(background ? "10" : "9");
      }
      out.push_back(static_cast<char>('0' + colour % 8));
      break;
  }
}

}  // namespace

TerminalColour ResolveColour(ColourDepth depth, pc::DacColour colour) {
  const int red = pc::EightBitComponent(colour.red), green = pc::EightBitComponent(colour.green),
            blue = pc::EightBitComponent(colour.blue);
  switch (depth) {
    case ColourDepth::kTrueColour:
      return static_cast<TerminalColour>((red << 16) | (green << 8) | blue);
    case ColourDepth::k256:
      return Nearest256(red, green, blue);
    case ColourDepth::k16:
      return Nearest16(red, green, blue);
  }
  return 0;
}

Renderer::Renderer(const TerminalProfile& profile) : profile_(profile), buffer_(kMaxFrameBytes) {
  Invalidate();
}

void Renderer::Invalidate() {
  shown_valid_ = false;
  pen_ = {kUnknown, kUnknown, -1};
  row_ = column_ = 0;
  cursor_ = CursorState::kUnknown;
}

void Renderer::Render(const pc::Machine& machine, std::string& out) {
  Output frame{buffer_.data()};
  frame.append(kSyncBegin);
  char* const body = frame.end;
  if (!shown_valid_) {
    // Whatever the terminal was left with (bold, underline, reverse) goes;
    // its default colours are its own theme's, so the colours stay unknown.
    frame.append(kResetPen);
    pen_ = {kUnknown, kUnknown, 0};
  }
  ResolvePalette(machine);
  DrawCells(machine.VideoMemory(), frame);
  PlaceCursor(machine, frame);
  if (frame.end != body) {
    frame.append(kSyncEnd);
    out.append(buffer_.data(), static_cast<std::size_t>(frame.end - buffer_.data()));
  }
  const std::uint32_t bells = machine.BellCount();
  for (; bells_rung_ != bells; ++bells_rung_)
    out.push_back('\a');
}

void Renderer::ResolvePalette(const pc::Machine& machine) {
  for (std::size_t colour = 0; colour < palette_.size(); ++colour) {
    const TerminalColour resolved =
        ResolveColour(profile_.colours, machine.GetDac().Entry(machine.AttributeMap()[colour]));
    if (resolved == palette_[colour] && shown_valid_) continue;
    palette_[colour] = resolved;
    Output text{fg_text_[colour].bytes};
    AppendColour(profile_.colours, resolved, false, text);
    fg_text_[colour].length = static_cast<std::uint8_t>(text.end - fg_text_[colour].bytes);
    if (colour < bg_text_.size()) {
      text.end = bg_text_[colour].bytes;
      AppendColour(profile_.colours, resolved, true, text);
      bg_text_[colour].length = static_cast<std::uint8_t>(text.end - bg_text_[colour].bytes);
    }
  }
}

inline Renderer::Look Renderer::LookOf(std::uint8_t character, std::uint8_t attribute) const {
  const TerminalColour fg = palette_[attribute & 0x0F];
  const TerminalColour bg = palette_[(attribute >> 4) & 0x07];
  const bool blink = (attribute & 0x80) != 0;
  if (HasNoInk(character) || fg == bg) return MakeLook(kAny, bg, ' ', false);
  if (character == kFullBlock && !blink) return MakeLook(fg, kAny, kFullBlock, false);
  return MakeLook(fg, bg, character, blink);
}

void Renderer::DrawCells(const std::uint8_t* cells, Output& out) {
  const bool same_colours = shown_valid_ && palette_ == shown_palette_;
  constexpr std::size_t kRowBytes = 2 * pc::kScreenColumns;
  for (int row = 1; row <= pc::kScreenRows; ++row) {
    const std::size_t row_start = static_cast<std::size_t>(row - 1) * kRowBytes;
    if (same_colours &&
        std::memcmp(cells + row_start, shown_cells_.data() + row_start, kRowBytes) == 0) {
      continue;
    }
    const std::uint8_t* cell = cells + row_start;
    Look* shown = shown_.data() + (row - 1) * pc::kScreenColumns;
    for (int column = 1; column <= pc::kScreenColumns; ++column, cell += 2, ++shown) {
      const Look look = LookOf(cell[0], cell[1]);
      if (shown_valid_ && *shown == look) continue;
      *shown = look;
      if (row != row_ || column != column_) MoveTo(row, column, cells, out);
      SetPen(look, cell[1], out);
      PutGlyph(look, cell[0], out);
    }
  }
  std::memcpy(shown_cells_.data(), cells, shown_cells_.size());
  shown_palette_ = palette_;
  shown_valid_ = true;
}

// Takes the terminal to (row, column) by the shortest way: nothing for the
// next cell along, the unchanged glyphs in between where the pen draws them
// alike and they cost less than a move, a column move on the same row, else CUP.
void Renderer::MoveTo(int row, int column, const std::uint8_t* cells, Output& out) {
  if (row == row_ && column == column_) return;
  if (row == row_ && column_ >= 1) {
    const int absolute_cost = 3 + (column == 1 ? 0 : DigitCount(static_cast<unsigned>(column)));
    if (column_ <= pc::kScreenColumns && column > column_) {
      const int distance = column - column_;
      const int relative_cost =
          3 + (distance == 1 ? 0 : DigitCount(static_cast<unsigned>(distance)));
      const int move_cost = relative_cost < absolute_cost ? relative_cost : absolute_cost;
      int fill_cost = 0;
      for (int between = column_; between < column && fill_cost <= move_cost; ++between) {
        const std::size_t index =
            static_cast<std::size_t>((row - 1) * pc::kScreenColumns + (between - 1));
        if (!FitsPen(shown_[index])) {
          fill_cost = move_cost + 1;
          break;
        }
        fill_cost += LookGlyph(shown_[index]) == ' ' ? 1 : kGlyphs.glyphs[cells[2 * index]].length;
      }
      if (fill_cost <= move_cost) {
        for (int between = column_; between < column; ++between) {
          const std::size_t index =
              static_cast<std::size_t>((row - 1) * pc::kScreenColumns + (between - 1));
          PutGlyph(shown_[index], cells[2 * index], out);
        }
        return;
      }
      out.append("\x1b[");
      if (relative_cost < absolute_cost) {
        if (distance != 1) AppendNumber(static_cast<unsigned>(distance), out);
        out.push_back('C');
        column_ = column;
        return;
      }
    } else {
      out.append("\x1b[");
    }
    if (column != 1) AppendNumber(static_cast<unsigned>(column), out);
    out.push_back('G');
    column_ = column;
    return;
  }
  out.append("\x1b[");
  if (row != 1) AppendNumber(static_cast<unsigned>(row), out);
  if (column != 1) {
    out.push_back(';');
    AppendNumber(static_cast<unsigned>(column), out);
  }
  out.push_back('H');
  row_ = row;
  column_ = column;
}

bool Renderer::FitsPen(Look look) const {
  if (LookBg(look) != kAny && LookBg(look) != pen_.bg) return false;
  if (LookFg(look) == kAny) return true;
  return LookFg(look) == pen_.fg && pen_.blink == (LookBlink(look) ? 1 : 0);
}

// Sends only the parts of the pen that the cell shows and that differ.
void Renderer::SetPen(Look look, std::uint8_t attribute, Output& out) {
  const TerminalColour fg = LookFg(look), bg = LookBg(look);
  const int blink = LookBlink(look) ? 1 : 0;
  const bool set_blink = fg != kAny && pen_.blink != blink;
  const bool set_fg = fg != kAny && fg != pen_.fg;
  const bool set_bg = bg != kAny && bg != pen_.bg;
  if (!set_blink && !set_fg && !set_bg) return;
  out.append("\x1b[");
  bool first = true;
  auto separate = [&] {
    if (!first) out.push_back(';');
    first = false;
  };
  if (set_blink) {
    separate();
    out.append(blink != 0 ? "5" : "25");
    pen_.blink = blink;
  }
  if (set_fg) {
    separate();
    const ColourText& text = fg_text_[attribute & 0x0F];
    out.append_field(text.bytes, text.length);
    pen_.fg = fg;
  }
  if (set_bg) {
    separate();
    const ColourText& text = bg_text_[(attribute >> 4) & 0x07];
    out.append_field(text.bytes, text.length);
    pen_.bg = bg;
  }
  out.push_back('m');
}

// A cell that shows no ink is drawn with the glyph itself when that glyph is
// blank (0, 32, 255), else (ink in its background's colour) as a space.
void Renderer::PutGlyph(Look look, std::uint8_t character, Output& out) {
  if (LookGlyph(look) == ' ' && !HasNoInk(character)) {
    out.push_back(' ');
  } else {
    const Glyph& glyph = kGlyphs.glyphs[character];
    out.append_field(glyph.bytes, glyph.length);
  }
  ++column_;
}

void Renderer::PlaceCursor(const pc::Machine& machine, Output& out) {
  if (!machine.GetCursorShape().Visible()) {
    if (cursor_ != CursorState::kHidden) out.append(kHideCursor);
    cursor_ = CursorState::kHidden;
    return;
  }
  const pc::CursorPosition position = machine.GetCursorPosition();
  MoveTo(position.row, position.column, machine.VideoMemory(), out);
  if (cursor_ != CursorState::kShown) out.append(kShowCursor);
  cursor_ = CursorState::kShown;
}

}  // namespace host::terminal
