#pragma once
// The renderer: turns the PC's state into the bytes that bring a terminal
// from the frame it shows to the PC's frame, in three stages: what changed
// (the cells whose look differs from what the terminal was sent), how to say
// it cheapest (move_plan), and the writing of the sequences (frame_writer).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.hpp"
#include "profile/terminal_profile.hpp"
#include "render/frame_writer.hpp"
#include "render/move_plan.hpp"
#include "render/terminal_undo.hpp"

namespace host::terminal {

// The colour a terminal is told to draw: 0xRRGGBB in true colour, else an
// index of the xterm 256-colour palette (16-255) or of the 16 ANSI colours.
using TerminalColour = std::uint32_t;

// The terminal colour nearest to a DAC entry (6-bit components) at `depth`.
TerminalColour ResolveColour(ColourDepth depth, pc::DacColour colour);

// The bytes one code page 437 glyph is sent as.
struct GlyphBytes {
  char bytes[4];
  std::uint8_t length;
};

class Renderer {
 public:
  explicit Renderer(const TerminalProfile& profile);
  // A profile of `depth` and otherwise the defaults.
  explicit Renderer(ColourDepth depth) : Renderer(TerminalProfile{.colours = depth}) {}

  // Appends to `out` what takes the terminal from the last frame rendered to
  // `machine`'s visible page, colours (through the attribute map and the DAC),
  // cursor shape and position, and bell. Nothing when nothing changed.
  // The screen is drawn at the top left of the terminal, 80 x 25.
  void Render(const pc::Machine& machine, std::string& out);

  // The terminal's content is unknown (start, resize, resume): the next
  // Render repaints everything.
  void Invalidate();

  // The bells rung so far were not heard (no frame could be shown): the
  // next frame does not ring them late.
  void SkipBells(const pc::Machine& machine) { bells_rung_ = machine.BellCount(); }

  // What the frames rendered so far changed in the terminal beyond its
  // cells, for the restore to give back.
  const TerminalUndo& Undo() const { return undo_; }

 private:
  // What a cell shows, packed for a quick compare: its glyph, foreground,
  // background and blink. A glyph with no ink shows only its background, a
  // steady solid block only its foreground; a colour the cell cannot show is
  // left out, so that changing it changes nothing.
  using Look = std::uint64_t;
  // A cell to draw: where, and how it must look.
  struct Change {
    std::uint16_t index;  // row * 80 + column, from 0
    Look look;
  };
  // The SGR parameters of a colour, as "38;2;r;g;b" and the like.
  struct ColourText {
    char bytes[20];
    std::uint8_t length;
  };
  // The terminal's drawing state as far as it is known.
  struct Pen {
    TerminalColour fg;
    TerminalColour bg;
    int blink;  // 0, 1, or -1 when unknown
  };
  enum class CursorState { kUnknown, kShown, kHidden };

  // What changed.
  void ResolvePalette(const pc::Machine& machine);
  Look LookOf(std::uint8_t character, std::uint8_t attribute) const;  // from palette_
  std::size_t FindChanges(const std::uint8_t* cells);
  void ScrollRows(const std::uint8_t* cells, FrameWriter& out);
  void MoveRowsOnTerminal(const ScrollMove& scroll, FrameWriter& out);
  void MoveShownRows(const ScrollMove& scroll, Look incoming);
  // Saying it: moves priced by move_plan, then the pen and the glyphs.
  void DrawChanges(std::size_t count, const std::uint8_t* cells, FrameWriter& out);
  void MoveTo(CursorSpot to, const std::uint8_t* cells, FrameWriter& out);
  int RedrawBytes(CursorSpot from, CursorSpot to, const std::uint8_t* cells, int limit) const;
  bool FitsPen(Look look) const;
  void SetPen(Look look, std::uint8_t attribute, FrameWriter& out);
  void SetBbsPen(Look look, FrameWriter& out);
  void EnterModes(FrameWriter& out);
  void SendPaletteEntries(FrameWriter& out);
  void PutGlyph(Look look, std::uint8_t character, FrameWriter& out);
  void InsertLastCell(const std::uint8_t* cells, FrameWriter& out);
  void PlaceCursor(const pc::Machine& machine, FrameWriter& out);

  TerminalProfile profile_;
  TerminalDialect dialect_;                   // what the terminal's sequences can do
  bool cp437_bytes_;                          // each glyph one code page 437 byte
  const GlyphBytes* glyphs_;                  // the bytes of each glyph
  std::vector<char> buffer_;                  // the frame being made
  std::array<TerminalColour, 16> palette_{};  // the 16 text colours this frame
  bool colour_text_valid_ = false;            // fg_text_ and bg_text_ are palette_'s
  // The palette route: entries 0-15 as the DAC gives them (0xRRGGBB), and as
  // the terminal was last sent them.
  std::array<std::uint32_t, 16> entries_{};
  std::array<std::uint32_t, 16> entries_sent_{};
  bool entries_sent_valid_ = false;
  std::array<ColourText, 16> fg_text_{};  // their SGR parameters as foreground
  std::array<ColourText, 8> bg_text_{};   // and the first 8 as background
  std::array<Look, pc::kScreenColumns * pc::kScreenRows> shown_{};
  std::array<Change, pc::kScreenColumns * pc::kScreenRows> changes_{};
  bool shown_valid_ = false;
  // The cells and colours shown_ was made from: with the same colours, a
  // cell whose bytes are the same looks the same.
  std::array<std::uint8_t, pc::kVisiblePageBytes> shown_cells_{};
  std::array<TerminalColour, 16> shown_palette_{};
  // Rows whose shown_cells_ are what shown_ was made from (a row scrolled in
  // holds blanks, whatever its bytes say).
  std::array<bool, pc::kScreenRows> row_bytes_known_{};
  Pen pen_{};
  int bold_ = -1;               // ANSI-BBS: SGR 1 is on (1), off (0), unknown (-1)
  int bright_background_ = -1;  // ANSI-BBS: SGR 5 is on, off, unknown
  CursorSpot cursor_at_;
  CursorState cursor_ = CursorState::kUnknown;
  std::uint32_t bells_rung_ = 0;
  TerminalUndo undo_;
};

}  // namespace host::terminal
