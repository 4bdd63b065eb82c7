#include "render/renderer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/code_page_437.hpp"
#include "base/utf8.hpp"
#include "pc/dac.hpp"
#include "sequences/control_sequences.hpp"

namespace host::terminal {
namespace {

constexpr TerminalColour kAny = 0x1000000;      // a colour the cell cannot show
constexpr TerminalColour kUnknown = 0x2000000;  // the terminal's colour is not known (pen only)
// A look no cell ever has: what a cell of unknown content is noted as.
constexpr std::uint64_t kNeverShown = ~std::uint64_t{0};

bool HasNoInk(std::uint8_t character) {
  return character == 0 || character == ' ' || character == 255;
}
constexpr std::uint8_t kFullBlock = 219;
// The index of row 25, column 80.
constexpr std::size_t kLastCell = pc::kScreenColumns * pc::kScreenRows - 1;

// A BBS terminal takes these bytes as controls, not glyphs; each is sent as
// the glyph nearest to it in look: 0 shows nothing (a space), 7 the bullet
// as the smaller one (249), 8 and 10 (a block with a hole) as the block,
// 9 the ring as "o", 12 as its sibling 11, 13 the note as the double note,
// 27 the arrow as the pointer 17, 127 the house as the triangle 30.
constexpr std::uint8_t Cp437StandIn(std::uint8_t code) {
  switch (code) {
    case 0:
      return ' ';
    case 7:
      return 249;
    case 8:
    case 10:
      return 219;
    case 9:
      return 'o';
    case 12:
      return 11;
    case 13:
      return 14;
    case 27:
      return 17;
    case 127:
      return 30;
    default:
      return code;
  }
}

struct GlyphTable {
  GlyphBytes glyphs[256];
  explicit GlyphTable(GlyphEncoding encoding) : glyphs{} {
    for (int code = 0; code < 256; ++code) {
      GlyphBytes& glyph = glyphs[code];
      const auto byte = static_cast<std::uint8_t>(code);
      if (encoding == GlyphEncoding::kCp437) {
        glyph.bytes[0] = static_cast<char>(Cp437StandIn(byte));
        glyph.length = 1;
      } else {
        glyph.length =
            static_cast<std::uint8_t>(pc::EncodeUtf8(pc::Cp437ToUnicode(byte), glyph.bytes));
      }
    }
  }
};
const GlyphTable kUtf8Glyphs(GlyphEncoding::kUtf8);
const GlyphTable kCp437Glyphs(GlyphEncoding::kCp437);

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

// The VGA numbers its colours blue, green, red; ANSI red, green, blue.
constexpr TerminalColour AnsiIndexOf(TerminalColour vga) {
  return (vga & 0b1010) | ((vga & 1) << 2) | ((vga & 4) >> 2);
}

// Appends the SGR parameters of `colour` as foreground or background.
void AppendColour(ColourDepth depth, TerminalColour colour, bool background, FrameWriter& out) {
  switch (depth) {
    case ColourDepth::kTrueColour:
      out.Append(background ? "48;2;" : "38;2;");
      out.Number(colour >> 16);
      out.Put(';');
      out.Number((colour >> 8) & 0xFF);
      out.Put(';');
      out.Number(colour & 0xFF);
      break;
    case ColourDepth::k256:
      out.Append(background ? "48;5;" : "38;5;");
      out.Number(colour);
      break;
    case ColourDepth::k16:
      if (colour < 8) {
        out.Put(background ? '4' : '3');
      } else {
        out.Append(background ? "10" : "9");
      }
      out.Put(static_cast<char>('0' + colour % 8));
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

Renderer::Renderer(const TerminalProfile& profile)
    : profile_(profile),
      dialect_(profile.dialect),
      cp437_bytes_(profile.glyphs == GlyphEncoding::kCp437),
      glyphs_(cp437_bytes_ ? kCp437Glyphs.glyphs : kUtf8Glyphs.glyphs),
      buffer_(kMaxFrameBytes) {
  undo_.terminal_palette = profile.terminal_palette;
  undo_.entry_by_entry = profile.palette_entry_by_entry;
  undo_.synchronized_output = dialect_.synchronized_output;
  undo_.cursor_shape = dialect_.cursor_shape;
  Invalidate();
}

void Renderer::Invalidate() {
  shown_valid_ = false;
  entries_sent_valid_ = false;
  pen_ = {kUnknown, kUnknown, -1};
  cursor_at_ = {};
  cursor_ = CursorState::kUnknown;
}

void Renderer::Render(const pc::Machine& machine, std::string& out) {
  FrameWriter frame(buffer_.data());
  if (dialect_.synchronized_output) frame.Append(sequences::kSyncBegin);
  char* const body = frame.End();
  if (!shown_valid_) {
    // Whatever the terminal was left with (bold, underline, reverse) goes;
    // its default colours are its own theme's, so the colours stay unknown.
    frame.Append(sequences::kResetPen);
    pen_ = {kUnknown, kUnknown, 0};
    bold_ = bright_background_ = 0;
    EnterModes(frame);
  }
  ResolvePalette(machine);
  if (UsesPalette(profile_)) SendPaletteEntries(frame);
  if (dialect_.row_moves != RowMoves::kNone) ScrollRows(machine.VideoMemory(), frame);
  const std::size_t changes = FindChanges(machine.VideoMemory());
  DrawChanges(changes, machine.VideoMemory(), frame);
  PlaceCursor(machine, frame);
  if (frame.End() != body) {
    if (dialect_.synchronized_output) frame.Append(sequences::kSyncEnd);
    out.append(buffer_.data(), static_cast<std::size_t>(frame.End() - buffer_.data()));
  }
  const std::uint32_t bells = machine.BellCount();
  for (; bells_rung_ != bells; ++bells_rung_)
    out.push_back(sequences::kBell);
}

// On a terminal that wraps at once, autowrap off, so that a glyph in the
// last column stays on its row where the terminal heeds it; with the
// ANSI-BBS colours, iCE colours on, so SGR 5 gives the bright backgrounds;
// on CTerm, ANSI music only after CSI |, before any DL.
void Renderer::EnterModes(FrameWriter& out) {
  if (dialect_.music_only_after_bar) out.Append(sequences::kCtermMusicOnlyAfterBar);
  if (dialect_.wraps_at_once) {
    undo_.autowrap_off = true;
    out.Append(sequences::kAutowrapOff);
  }
  if (dialect_.ansi_bbs_colours) {
    undo_.ice_colours = true;
    out.Append(sequences::kIceColoursOn);
  }
}

// Palette entries 0-15 take the DAC colours the attribute map selects; only
// the entries that changed are sent, in one OSC 4 (or one each where the
// terminal takes only one), ended by ST: a terminal that ignores OSC would
// ring a bell at each BEL.
void Renderer::SendPaletteEntries(FrameWriter& out) {
  const bool one_each = profile_.palette_entry_by_entry;
  bool open = false;
  for (std::size_t entry = 0; entry < entries_.size(); ++entry) {
    if (entries_sent_valid_ && entries_sent_[entry] == entries_[entry]) continue;
    undo_.palette = true;
    if (!open || one_each) out.BeginPalette();
    out.PaletteEntry(static_cast<int>(entry), entries_[entry]);
    open = true;
    if (one_each) out.EndString();
  }
  if (open && !one_each) out.EndString();
  entries_sent_ = entries_;
  entries_sent_valid_ = true;
}

// The terminal colour of each text colour this frame and its SGR text. On
// the palette route each text colour is the palette entry of the ANSI
// colour of its hue (blue, 1 on the VGA, is ANSI's 4), so a terminal or a
// reader that knows no OSC 4 still shows the right colours at rest, and the
// DAC's colours go to the entries instead.
void Renderer::ResolvePalette(const pc::Machine& machine) {
  const bool palette_route = UsesPalette(profile_);
  const ColourDepth depth =
      palette_route || dialect_.ansi_bbs_colours ? ColourDepth::k16 : profile_.colours;
  for (std::size_t colour = 0; colour < palette_.size(); ++colour) {
    const pc::DacColour dac = machine.GetDac().Entry(machine.AttributeMap()[colour]);
    const TerminalColour entry = AnsiIndexOf(static_cast<TerminalColour>(colour));
    if (palette_route) entries_[entry] = ResolveColour(ColourDepth::kTrueColour, dac);
    const TerminalColour resolved = palette_route ? entry : ResolveColour(depth, dac);
    if (resolved == palette_[colour] && colour_text_valid_) continue;
    palette_[colour] = resolved;
    FrameWriter text(fg_text_[colour].bytes);
    AppendColour(depth, resolved, false, text);
    fg_text_[colour].length = static_cast<std::uint8_t>(text.End() - fg_text_[colour].bytes);
    if (colour < bg_text_.size()) {
      text = FrameWriter(bg_text_[colour].bytes);
      AppendColour(depth, resolved, true, text);
      bg_text_[colour].length = static_cast<std::uint8_t>(text.End() - bg_text_[colour].bytes);
    }
  }
  colour_text_valid_ = true;
}

inline Renderer::Look Renderer::LookOf(std::uint8_t character, std::uint8_t attribute) const {
  const TerminalColour fg = palette_[attribute & 0x0F];
  const TerminalColour bg = palette_[(attribute >> 4) & 0x07];
  // A BBS terminal's SGR 5 gives the bright backgrounds: it cannot blink.
  const bool blink = (attribute & 0x80) != 0 && !dialect_.ansi_bbs_colours;
  if (HasNoInk(character) || fg == bg) return MakeLook(kAny, bg, ' ', false);
  if (character == kFullBlock && !blink) return MakeLook(fg, kAny, kFullBlock, false);
  return MakeLook(fg, bg, character, blink);
}

// The damage: every cell whose look differs from what the terminal was
// sent, in screen order, with shown_ brought up to the wanted screen. With
// the colours unchanged, a row whose bytes are the same is skipped whole.
std::size_t Renderer::FindChanges(const std::uint8_t* cells) {
  const bool same_colours = shown_valid_ && palette_ == shown_palette_;
  constexpr std::size_t kRowBytes = 2 * pc::kScreenColumns;
  std::size_t count = 0;
  for (std::size_t row_start = 0, index = 0; row_start < pc::kVisiblePageBytes;
       row_start += kRowBytes) {
    if (same_colours && row_bytes_known_[row_start / kRowBytes] &&
        std::memcmp(cells + row_start, shown_cells_.data() + row_start, kRowBytes) == 0) {
      index += pc::kScreenColumns;
      continue;
    }
    const std::uint8_t* cell = cells + row_start;
    for (int column = 0; column < pc::kScreenColumns; ++column, cell += 2, ++index) {
      const Look look = LookOf(cell[0], cell[1]);
      if (shown_valid_ && shown_[index] == look) continue;
      shown_[index] = look;
      changes_[count++] = {static_cast<std::uint16_t>(index), look};
    }
  }
  std::memcpy(shown_cells_.data(), cells, shown_cells_.size());
  shown_palette_ = palette_;
  row_bytes_known_.fill(true);
  shown_valid_ = true;
  return count;
}

// Rows the terminal already shows one row away are moved there with a scroll
// region, which is reset at once; the row that comes in is left blank in the
// pen's background (as every terminal with background colour erase does) for
// the damage to fill. Only with the colours unchanged, where bytes tell looks.
void Renderer::ScrollRows(const std::uint8_t* cells, FrameWriter& out) {
  if (!shown_valid_ || palette_ != shown_palette_) return;
  constexpr std::size_t kRowBytes = 2 * pc::kScreenColumns;
  const auto row_bytes = [](const std::uint8_t* screen, int row) {
    return screen + static_cast<std::size_t>(row - 1) * kRowBytes;
  };
  const auto shown_row_is = [&](int shown_row, int wanted_row) {
    return row_bytes_known_[static_cast<std::size_t>(shown_row - 1)] &&
           std::memcmp(row_bytes(shown_cells_.data(), shown_row), row_bytes(cells, wanted_row),
                       kRowBytes) == 0;
  };
  std::array<RowMatch, pc::kScreenRows> matches;
  for (int row = 1; row <= pc::kScreenRows; ++row) {
    matches[static_cast<std::size_t>(row - 1)] = {
        shown_row_is(row, row), row < pc::kScreenRows && shown_row_is(row + 1, row),
        row > 1 && shown_row_is(row - 1, row)};
  }
  const std::optional<ScrollMove> scroll = FindScroll(matches);
  if (!scroll) return;
  // The background the incoming row is erased in: that of its last cell
  // where the cell shows one, else the pen's; or the terminal's own default
  // colours, which are not known, so the whole row is drawn.
  const bool in_pen = !dialect_.incoming_row_in_default_colours;
  const int incoming = scroll->rows > 0 ? scroll->bottom : scroll->top;
  const std::uint8_t* last_cell = row_bytes(cells, incoming) + kRowBytes - 2;
  const Look last_look = LookOf(last_cell[0], last_cell[1]);
  if (in_pen && LookBg(last_look) != kAny) {
    SetPen(MakeLook(kAny, LookBg(last_look), ' ', false), last_cell[1], out);
  }
  MoveRowsOnTerminal(*scroll, out);
  cursor_at_ = {};  // the region's set and reset send the cursor home; IL and DL may too
  const bool blank_known = in_pen && pen_.bg != kUnknown;
  MoveShownRows(*scroll, blank_known ? MakeLook(kAny, pen_.bg, ' ', false) : kNeverShown);
}

// A scroll region and SU or SD where the terminal has them. Else DL at the
// row that leaves and IL at the row that comes in: the rows below both move
// up and back down, so only the rows between move; on the last row one of
// the two does it alone. Neither ever scrolls the screen into a scrollback.
void Renderer::MoveRowsOnTerminal(const ScrollMove& scroll, FrameWriter& out) {
  if (dialect_.row_moves == RowMoves::kScrollRegion) {
    undo_.scroll_region = true;
    out.ScrollRegion(scroll.top, scroll.bottom);
    out.Scroll(scroll.rows);
    out.Append(sequences::kResetScrollRegion);
    return;
  }
  const bool up = scroll.rows > 0;
  const int leaving = up ? scroll.top : scroll.bottom;
  const int coming = up ? scroll.bottom : scroll.top;
  if (leaving != pc::kScreenRows) {
    out.CursorTo(leaving, 1);
    out.Append(sequences::kDeleteLine);
  }
  if (coming != pc::kScreenRows || leaving == pc::kScreenRows) {
    out.CursorTo(coming, 1);
    out.Append(sequences::kInsertLine);
  }
}

void Renderer::MoveShownRows(const ScrollMove& scroll, Look incoming_look) {
  const auto row_index = [](int row) {
    return static_cast<std::size_t>(row - 1) * pc::kScreenColumns;
  };
  const std::size_t top = row_index(scroll.top), bottom = row_index(scroll.bottom);
  constexpr std::size_t kColumns = pc::kScreenColumns;
  Look* looks = shown_.data();
  std::uint8_t* bytes = shown_cells_.data();
  bool* known = row_bytes_known_.data();
  const std::size_t rows = static_cast<std::size_t>(scroll.bottom - scroll.top);
  if (scroll.rows > 0) {
    std::memmove(looks + top, looks + top + kColumns, rows * kColumns * sizeof(Look));
    std::memmove(bytes + 2 * top, bytes + 2 * (top + kColumns), rows * kColumns * 2);
    std::memmove(known + scroll.top - 1, known + scroll.top, rows);
  } else {
    std::memmove(looks + top + kColumns, looks + top, rows * kColumns * sizeof(Look));
    std::memmove(bytes + 2 * (top + kColumns), bytes + 2 * top, rows * kColumns * 2);
    std::memmove(known + scroll.top, known + scroll.top - 1, rows);
  }
  const std::size_t incoming = scroll.rows > 0 ? bottom : top;
  std::fill(looks + incoming, looks + incoming + kColumns, incoming_look);
  known[incoming / kColumns] = false;
}

void Renderer::DrawChanges(std::size_t count, const std::uint8_t* cells, FrameWriter& out) {
  for (std::size_t at = 0; at < count; ++at) {
    const Change& change = changes_[at];
    const CursorSpot spot{change.index / pc::kScreenColumns + 1,
                          change.index % pc::kScreenColumns + 1};
    if (spot != cursor_at_) MoveTo(spot, cells, out);  // mostly the next cell along
    if (change.index == kLastCell && dialect_.wraps_at_once) {
      InsertLastCell(cells, out);
      continue;
    }
    const std::uint8_t* cell = cells + 2 * change.index;
    SetPen(change.look, cell[1], out);
    PutGlyph(change.look, cell[0], out);
  }
}

// A glyph in the last column of the last row wraps at once and, on a
// terminal that ignores CSI ? 7 l, scrolls the screen. A cell without ink
// is erased to the end of the row in its background (EL, which every ANSI
// reader takes). A glyph, where the terminal has ICH, is written in the
// column before, moved on by inserting a blank there, and that column drawn
// again; without ICH (ANSI.SYS) the cell is erased in the colour it shows
// most, its ink for the full block, else its background: one glyph left out
// is the least a terminal that would scroll can be shown. The cursor never
// reaches past the last column.
void Renderer::InsertLastCell(const std::uint8_t* cells, FrameWriter& out) {
  constexpr std::size_t kBefore = kLastCell - 1;
  constexpr CursorSpot kColumnBefore{pc::kScreenRows, pc::kScreenColumns - 1};
  const Look last = shown_[kLastCell];
  const std::uint8_t attribute = cells[2 * kLastCell + 1];
  if (!dialect_.insert_character || LookGlyph(last) == ' ') {
    const TerminalColour colour = LookBg(last) != kAny ? LookBg(last) : LookFg(last);
    MoveTo({pc::kScreenRows, pc::kScreenColumns}, cells, out);
    SetPen(MakeLook(kAny, colour, ' ', false), attribute, out);
    out.Append(sequences::kEraseToEndOfLine);
    return;
  }
  MoveTo(kColumnBefore, cells, out);
  SetPen(last, attribute, out);
  PutGlyph(last, cells[2 * kLastCell], out);
  out.CursorTo(kColumnBefore.row, kColumnBefore.column);
  out.Append(sequences::kInsertCharacter);
  cursor_at_ = kColumnBefore;
  SetPen(shown_[kBefore], cells[2 * kBefore + 1], out);
  PutGlyph(shown_[kBefore], cells[2 * kBefore], out);
}

void Renderer::MoveTo(CursorSpot to, const std::uint8_t* cells, FrameWriter& out) {
  if (to == cursor_at_) return;
  const int limit = RedrawLimit(cursor_at_, to);
  const int redraw = limit < 0 ? 0 : RedrawBytes(cursor_at_, to, cells, limit);
  const Move move = CheapestMove(cursor_at_, to, limit < 0 ? limit : redraw);
  switch (move.kind) {
    case MoveKind::kStay:
      return;
    case MoveKind::kRedraw: {
      const std::size_t row_start = static_cast<std::size_t>((to.row - 1) * pc::kScreenColumns);
      for (int column = cursor_at_.column; column < to.column; ++column) {
        const std::size_t index = row_start + static_cast<std::size_t>(column - 1);
        PutGlyph(shown_[index], cells[2 * index], out);
      }
      return;
    }
    case MoveKind::kForward:
      out.CursorForward(to.column - cursor_at_.column);
      break;
    case MoveKind::kColumn:
      // ANSI.SYS, and the art scene's viewers after it, know no CHA: a BBS
      // terminal is moved forward or to the whole position instead.
      if (dialect_.column_moves) {
        out.CursorToColumn(to.column);
      } else if (to.column > cursor_at_.column && cursor_at_.column <= pc::kScreenColumns) {
        out.CursorForward(to.column - cursor_at_.column);
      } else {
        out.CursorTo(to.row, to.column);
      }
      break;
    case MoveKind::kAbsolute:
      out.CursorTo(to.row, to.column);
      break;
  }
  cursor_at_ = to;
}

// What sending the cells between again costs, counted only to just past
// `limit`; past it when the pen would not draw one of them alike.
int Renderer::RedrawBytes(CursorSpot from, CursorSpot to, const std::uint8_t* cells,
                          int limit) const {
  const std::size_t row_start = static_cast<std::size_t>((to.row - 1) * pc::kScreenColumns);
  int bytes = 0;
  for (int column = from.column; column < to.column && bytes <= limit; ++column) {
    const std::size_t index = row_start + static_cast<std::size_t>(column - 1);
    if (!FitsPen(shown_[index])) return limit + 1;
    bytes += LookGlyph(shown_[index]) == ' ' ? 1 : glyphs_[cells[2 * index]].length;
  }
  return bytes;
}

bool Renderer::FitsPen(Look look) const {
  if (LookBg(look) != kAny && LookBg(look) != pen_.bg) return false;
  if (LookFg(look) == kAny) return true;
  return LookFg(look) == pen_.fg && pen_.blink == (LookBlink(look) ? 1 : 0);
}

// Sends only the parts of the pen that the cell shows and that differ.
void Renderer::SetPen(Look look, std::uint8_t attribute, FrameWriter& out) {
  if (dialect_.ansi_bbs_colours) return SetBbsPen(look, out);
  const TerminalColour fg = LookFg(look), bg = LookBg(look);
  const int blink = LookBlink(look) ? 1 : 0;
  const bool set_blink = fg != kAny && pen_.blink != blink;
  const bool set_fg = fg != kAny && fg != pen_.fg;
  const bool set_bg = bg != kAny && bg != pen_.bg;
  if (!set_blink && !set_fg && !set_bg) return;
  out.Append(sequences::kCsi);
  bool first = true;
  auto separate = [&] {
    if (!first) out.Put(';');
    first = false;
  };
  if (set_blink) {
    separate();
    out.Append(blink != 0 ? "5" : "25");
    pen_.blink = blink;
  }
  if (set_fg) {
    separate();
    const ColourText& text = fg_text_[attribute & 0x0F];
    out.AppendField(text.bytes, text.length);
    pen_.fg = fg;
  }
  if (set_bg) {
    separate();
    const ColourText& text = bg_text_[(attribute >> 4) & 0x07];
    out.AppendField(text.bytes, text.length);
    pen_.bg = bg;
  }
  out.Put(sequences::kSelectRendition);
}

// ANSI-BBS colours: SGR 30-37 and 40-47, SGR 1 for a bright foreground
// and SGR 5 (with iCE colours) for a bright background. Only SGR 0 takes
// either back, and then both colours are set again as the cell needs them.
void Renderer::SetBbsPen(Look look, FrameWriter& out) {
  const TerminalColour fg = LookFg(look), bg = LookBg(look);
  const bool set_fg = fg != kAny && fg != pen_.fg;
  const bool set_bg = bg != kAny && bg != pen_.bg;
  if (!set_fg && !set_bg) return;
  const bool bright_fg = fg != kAny && fg >= 8, bright_bg = bg != kAny && bg >= 8;
  const bool reset = (fg != kAny && !bright_fg && bold_ != 0) ||
                     (bg != kAny && !bright_bg && bright_background_ != 0);
  out.Append(sequences::kCsi);
  bool first = true;
  auto add = [&](char tens, unsigned units) {
    if (!first) out.Put(';');
    first = false;
    if (tens != 0) out.Put(tens);
    out.Put(static_cast<char>('0' + units));
  };
  if (reset) {
    add(0, 0);
    pen_ = {kUnknown, kUnknown, 0};
    bold_ = bright_background_ = 0;
  }
  if (bright_fg && bold_ != 1) {
    add(0, 1);
    bold_ = 1;
    if (pen_.fg != kUnknown && pen_.fg < 8) pen_.fg += 8;
  }
  if (bright_bg && bright_background_ != 1) {
    add(0, 5);
    bright_background_ = 1;
    if (pen_.bg != kUnknown && pen_.bg < 8) pen_.bg += 8;
  }
  if (fg != kAny && fg != pen_.fg) {
    add('3', fg % 8);
    pen_.fg = fg;
  }
  if (bg != kAny && bg != pen_.bg) {
    add('4', bg % 8);
    pen_.bg = bg;
  }
  out.Put(sequences::kSelectRendition);
}

// A cell that shows no ink is drawn with the glyph itself when that glyph is
// blank (0, 32, 255), else (ink in its background's colour) as a space.
void Renderer::PutGlyph(Look look, std::uint8_t character, FrameWriter& out) {
  if (LookGlyph(look) == ' ' && !HasNoInk(character)) {
    out.Put(' ');
  } else {
    const GlyphBytes& glyph = glyphs_[character];
    out.AppendField(glyph.bytes, glyph.length);
    // A byte below 32 is a glyph to a BBS terminal, but a board that
    // converts code page 437 for a UTF-8 caller passes it on as a control,
    // which leaves the cursor where it was: what follows is placed anew, so
    // the rest of the row never shifts.
    if (cp437_bytes_ && static_cast<std::uint8_t>(glyph.bytes[0]) < 0x20) {
      cursor_at_ = {};
      return;
    }
  }
  ++cursor_at_.column;
}

void Renderer::PlaceCursor(const pc::Machine& machine, FrameWriter& out) {
  if (!machine.GetCursorShape().Visible()) {
    if (cursor_ != CursorState::kHidden) out.Append(sequences::kHideCursor);
    cursor_ = CursorState::kHidden;
    return;
  }
  const pc::CursorPosition position = machine.GetCursorPosition();
  MoveTo({position.row, position.column}, machine.VideoMemory(), out);
  if (cursor_ != CursorState::kShown) {
    if (dialect_.cursor_shape) out.Append(sequences::kCursorUnderlineBlinking);
    out.Append(sequences::kShowCursor);
  }
  cursor_ = CursorState::kShown;
}

}  // namespace host::terminal
