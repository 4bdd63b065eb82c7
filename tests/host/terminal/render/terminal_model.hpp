#pragma once
// A strict model of the terminal subset the renderer may use, for tests: it
// applies the renderer's output to 80 x 25 cells and notes anything else
// (a raw control byte, malformed UTF-8, an unknown sequence, a glyph sent
// into a full line, a scroll region left set) as an error.
//
// It speaks the profile's dialect. As an xterm it takes UTF-8, the moves,
// SGR in the profile's colours, a scroll region with SU and SD (erasing in
// the pen's background, or in the default colours where the dialect says
// so), OSC 4 and OSC 104, synchronized output and the cursor's shape. As a
// BBS terminal (the ANSI-BBS dialect) it takes only SGR 0, 1, 5, 30-37 and
// 40-47, autowrap and iCE colours, EL, and no CHA; as CTerm also IL, ICH,
// CSI = 0 M and, once that has been sent, DL. A glyph in the last column
// wraps at once whatever autowrap says (as on a terminal that ignores
// CSI ? 7 l), and a wrap on the last row scrolls, which is an error. Its
// glyphs are raw code page 437 bytes where the profile sends them so.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.hpp"
#include "render/renderer.hpp"

namespace host::terminal::testing {

// A readable name for a test run at `depth`.
std::string DepthName(ColourDepth depth);

// The glyph a BBS terminal shows for `code` sent in the code page 437
// profile: its own glyph, or for the bytes it takes as controls the glyph
// sent in their place (7 as 249, 8 and 10 as 219, 9 as "o", 12 as 11, 13 as
// 14, 27 as 17, 127 as 30).
char32_t BbsTerminalGlyph(std::uint8_t code);

// The palette entries 0-15 a model terminal starts with, its own.
std::uint32_t OwnPaletteEntry(int index);

struct ModelCell {
  char32_t glyph = U' ';
  TerminalColour fg = 0;  // as the profile sends colours; a palette index in 16 colours
  TerminalColour bg = 0;
  bool blink = false;
};

class TerminalModel {
 public:
  explicit TerminalModel(const TerminalProfile& profile);
  explicit TerminalModel(ColourDepth depth) : TerminalModel(TerminalProfile{.colours = depth}) {}

  // Applies `bytes`; the cells written by this call are noted in Written().
  void Apply(std::string_view bytes);

  const ModelCell& Cell(int column, int row) const { return cells_[Index(column, row)]; }
  bool WrittenAt(int column, int row) const { return written_[Index(column, row)]; }
  int WrittenCount() const;
  // The colour a cell's colour shows as, 0xRRGGBB, where the model knows it:
  // palette indices through the palette, 24-bit colour as it is.
  std::uint32_t ShownRgb(TerminalColour colour) const;
  std::uint32_t PaletteEntry(int index) const { return palette_[static_cast<std::size_t>(index)]; }
  bool PaletteIsOwn() const;

  int cursor_row() const { return row_; }
  int cursor_column() const { return column_ > 80 ? 80 : column_; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_style() const { return cursor_style_; }
  int bells() const { return bells_; }
  int device_attribute_requests() const { return device_attribute_requests_; }
  bool in_sync() const { return in_sync_; }
  int sync_frames() const { return sync_frames_; }
  bool autowrap() const { return autowrap_; }
  bool ice_colours() const { return ice_colours_; }
  int scrolls() const { return scrolls_; }
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  static std::size_t Index(int column, int row) {
    return static_cast<std::size_t>((row - 1) * 80 + (column - 1));
  }
  void Put(char32_t glyph);
  std::size_t ControlString(std::string_view bytes, std::size_t at);
  void OperatingSystemCommand(std::string_view text);
  void Control(std::string_view parameters, char final_byte);
  void Mode(std::string_view parameters, bool set);
  void ScrollRegionRows(int rows);
  void MoveLines(int rows);
  void InsertBlanks(int count);
  void Select(std::string_view parameters);
  void SelectBbs(const std::vector<int>& numbers);
  void Error(std::string text) { errors_.push_back(std::move(text)); }

  TerminalProfile profile_;
  TerminalDialect dialect_;
  bool bbs_;    // the ANSI-BBS colours, and each OSC ended by ST
  bool cp437_;  // glyphs come as code page 437 bytes
  std::array<ModelCell, 2000> cells_{};
  std::array<bool, 2000> written_{};
  std::array<std::uint32_t, 16> palette_{};
  int row_ = 1, column_ = 1;  // column 81: the line is full
  int top_ = 1, bottom_ = 25;
  TerminalColour fg_ = 0xFFFFFFFF, bg_ = 0xFFFFFFFF;
  bool blink_ = false;
  int bbs_fg_ = -1, bbs_bg_ = -1;  // 30-37 and 40-47 less their tens, -1 the default
  bool bold_ = false;
  bool autowrap_ = true;
  bool ice_colours_ = false;
  bool music_only_after_bar_ = false;  // CSI = 0 M seen
  bool cursor_visible_ = true;
  int cursor_style_ = 0;
  int bells_ = 0;
  int scrolls_ = 0;
  int device_attribute_requests_ = 0;
  bool in_sync_ = false;
  int sync_frames_ = 0;
  std::vector<std::string> errors_;
};

// Where `model` does not show `machine`'s visible page as the renderer at
// `depth` draws it (the glyph, and the colours through the attribute map and
// the DAC that the cell can show: a blank only its background, a steady
// block only its ink), or empty when it shows all 2000 cells.
std::string FirstCellNotShown(const TerminalModel& model, const pc::Machine& machine,
                              ColourDepth depth);

}  // namespace host::terminal::testing
