#pragma once
// A strict model of the xterm subset the renderer may use, for tests: it
// applies the renderer's output to 80 x 25 cells and notes anything else
// (a raw control byte, malformed UTF-8, an unknown sequence, a glyph sent
// into a full line) as an error.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/renderer.hpp"
#include "pc/machine.hpp"

namespace host::terminal::testing {

// A readable name for a test run at `depth`.
std::string DepthName(ColourDepth depth);

struct ModelCell {
  char32_t glyph = U' ';
  TerminalColour fg = 0;
  TerminalColour bg = 0;
  bool blink = false;
};

class TerminalModel {
 public:
  explicit TerminalModel(ColourDepth depth) : depth_(depth) {}

  // Applies `bytes`; the cells written by this call are noted in Written().
  void Apply(std::string_view bytes);

  const ModelCell& Cell(int column, int row) const { return cells_[Index(column, row)]; }
  bool WrittenAt(int column, int row) const { return written_[Index(column, row)]; }
  int WrittenCount() const;

  int cursor_row() const { return row_; }
  int cursor_column() const { return column_ > 80 ? 80 : column_; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_style() const { return cursor_style_; }
  int bells() const { return bells_; }
  bool in_sync() const { return in_sync_; }
  int sync_frames() const { return sync_frames_; }
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  static std::size_t Index(int column, int row) {
    return static_cast<std::size_t>((row - 1) * 80 + (column - 1));
  }
  void Put(char32_t glyph);
  void Control(std::string_view parameters, char final_byte);
  void Select(std::string_view parameters);
  void Error(std::string text) { errors_.push_back(std::move(text)); }

  ColourDepth depth_;
  std::array<ModelCell, 2000> cells_{};
  std::array<bool, 2000> written_{};
  int row_ = 1, column_ = 1;  // column 81: the line is full
  TerminalColour fg_ = 0xFFFFFFFF, bg_ = 0xFFFFFFFF;
  bool blink_ = false;
  bool cursor_visible_ = true;
  int cursor_style_ = 0;
  int bells_ = 0;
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
