/*
 * Turns the text of a picture source into a Picture, or into a list of faults with their line and
 * column. Run feeds each line to the handler of the current section, and a section's closing
 * keyword moves on to the next: header, legend, glyphs, colours. The glyph and colour layers are
 * collected as separate rows, and only when no fault was recorded are they woven into character
 * and attribute pairs. Checks that need the whole source, such as matching row counts, wait for
 * Finish.
 */
#include "picture/parse_picture.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <string>

#include "base/code_page_437.hpp"
#include "base/image_catalogue.hpp"
#include "base/utf8.hpp"

namespace mlkpic {
namespace {

// Past this many faults in one source the rest would only be noise.
constexpr std::size_t kMaxDiagnostics = 20;

// Listed in the order a source must follow; the parser only ever moves forward.
enum class Section { kHeader, kLegend, kGlyphs, kColours };

struct CodePoint {
  // The column is kept beside the value because LayerCells removes the opening bar, after which
  // the position in the list no longer equals the position in the line.
  char32_t value = 0;
  int column = 0;  // 1-based
};

std::string HexCodePoint(char32_t value) {
  char text[16];
  // Pads to at least four hex digits, so 'A' becomes U+0041.
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(value));
  return text;
}

// Decodes one line of UTF-8. On a malformed sequence returns false and sets
// `bad_column` to the character position where it starts.
bool DecodeLine(std::string_view line, std::vector<CodePoint>& out, int& bad_column) {
  out.clear();
  std::size_t at = 0;
  int column = 1;
  // Advances by bytes but counts columns by character. After a three-byte box-drawing character in
  // column 1, the next character is in column 2.
  while (at < line.size()) {
    const pc::Utf8Decoded decoded = pc::DecodeUtf8(line.substr(at));
    // A sequence cut off by the end of the line is refused like any other malformed one.
    if (decoded.status != pc::Utf8Decoded::Status::kComplete) {
      bad_column = column;
      return false;
    }
    out.push_back({decoded.code_point, column});
    at += decoded.length;
    ++column;
  }
  return true;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// '|' is excluded because it frames the layer lines. The space is allowed and can have its own
// entry.
bool IsLegendCharacter(char c) {
  return c >= 32 && c <= 126 && c != '|' && c != '#';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Holds the state of one parse and is used for a single source. Handlers report a fault and carry
// on, so later code must cope with partly filled fields; the value 0 marks what was not given or
// not valid.
class Parser {
 public:
  ParseResult Run(std::string_view text);

 private:
  // Records a diagnostic and goes on, so one run reports every fault it can.
  void Report(int line, int column, std::string message) {
    // Later faults are dropped, but the list is never emptied here, so a source over the limit
    // still fails.
    if (diagnostics_.size() < kMaxDiagnostics) {
      diagnostics_.push_back({line, column, std::move(message)});
    }
  }
  void HeaderLine(int line_number, std::string_view line);
  void LegendLine(int line_number, std::string_view line);
  // Returns the 80 cells' code points, or nothing when the line's frame is broken.
  bool LayerCells(int line_number, std::string_view line, std::vector<CodePoint>& cells);
  void GlyphLine(int line_number, std::string_view line);
  void ColourLine(int line_number, std::string_view line);
  void Finish(int last_line);

  Section section_ = Section::kHeader;
  std::string name_;
  // Line numbers start at 1, so 0 in this and the other line fields means that the line has not
  // been seen.
  int name_line_ = 0;
  int rows_ = 0;
  int rows_line_ = 0;
  int legend_line_ = 0;
  int glyphs_line_ = 0;
  int colours_line_ = 0;
  std::array<int, 128> legend_{};        // attribute + 1 for each legend character; 0 unset
  std::array<int, 128> legend_lines_{};  // where each legend character was defined
  std::vector<std::array<std::uint8_t, pc::kScreenColumns>> glyphs_;
  std::vector<std::array<std::uint8_t, pc::kScreenColumns>> attributes_;
  // The source line of each row in glyphs_, pushed together with it, so that Finish can point at a
  // surplus row.
  std::vector<int> glyph_lines_;
  std::vector<Diagnostic> diagnostics_;
};

void Parser::HeaderLine(int line_number, std::string_view line) {
  const std::string_view trimmed = TrimRight(line);
  if (trimmed.empty() || trimmed.front() == '#') return;
  if (trimmed == "legend") {
    section_ = Section::kLegend;
    legend_line_ = line_number;
    return;
  }
  const std::size_t space = trimmed.find(' ');
  // Without a space, find returns npos and substr takes the whole line, leaving the value empty.
  const std::string_view keyword = trimmed.substr(0, space);
  std::string_view value;
  if (space != std::string_view::npos) {
    value = trimmed.substr(space);
    while (!value.empty() && value.front() == ' ')
      value.remove_prefix(1);
  }
  // For "image  Areas" this is 12 - 5 + 1 = 8, the column where the name starts. With no value it
  // points just past the keyword.
  const int value_column = static_cast<int>(trimmed.size() - value.size()) + 1;
  if (keyword == "image") {
    if (name_line_ != 0) {
      Report(line_number, 1,
             "a second 'image' line (the first is on line " + std::to_string(name_line_) + ")");
      return;
    }
    // Recorded before the value is checked, so that a bad name is reported once and Finish does
    // not add that the line is missing.
    name_line_ = line_number;
    if (value.empty() || value.find(' ') != std::string_view::npos) {
      Report(line_number, value_column, "'image' takes one image name");
      return;
    }
    name_ = std::string(value);
    if (FindImageFacts(name_) == nullptr) {
      std::string known;
      for (const ImageFacts& facts : kImageCatalogue) {
        known += known.empty() ? "" : ", ";
        known += facts.name;
      }
      Report(line_number, value_column,
             "unknown image '" + name_ + "' (the images: " + known + ")");
    }
    return;
  }
  if (keyword == "rows") {
    if (rows_line_ != 0) {
      Report(line_number, 1,
             "a second 'rows' line (the first is on line " + std::to_string(rows_line_) + ")");
      return;
    }
    rows_line_ = line_number;
    int rows = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), rows);
    // The conversion must use up the whole value, so "34x" is refused although it starts with a
    // number. On failure rows_ stays 0, and Finish then skips the checks that depend on it.
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || rows < 1 ||
        rows > 999) {
      Report(line_number, value_column, "'rows' takes a number of rows from 1 to 999");
      return;
    }
    rows_ = rows;
    return;
  }
  Report(line_number, 1,
         "expected 'image <name>', 'rows <count>', 'legend' or a '#' comment before the legend");
}

void Parser::LegendLine(int line_number, std::string_view line) {
  // Has to be tested before the entries, since 'g' is itself a valid legend character.
  if (TrimRight(line) == "glyphs") {
    section_ = Section::kGlyphs;
    glyphs_line_ = line_number;
    return;
  }
  // Also protects line[0] below, which needs at least one character.
  if (line.empty()) {
    Report(line_number, 1, "empty line in the legend (an entry is '<character> <hex attribute>')");
    return;
  }
  const char character = line[0];
  if (!IsLegendCharacter(character)) {
    Report(line_number, 1, "a legend character is printable ASCII other than '|' and '#'");
    return;
  }
  // Starts after the legend character even when that is a space, so a line of two spaces and 07
  // defines the space itself.
  std::size_t at = 1;
  while (at < line.size() && line[at] == ' ')
    ++at;
  // At least one space must come between the character and the digits. Text after the attribute is
  // accepted if a space separates it, so "a 1F title bar" is a valid entry.
  if (at == 1 || at + 2 > line.size() || HexDigit(line[at]) < 0 || HexDigit(line[at + 1]) < 0 ||
      (at + 2 < line.size() && line[at + 2] != ' ')) {
    Report(line_number, static_cast<int>(at) + 1,
           "expected one or more spaces, then the attribute as two hex digits");
    return;
  }
  const auto index = static_cast<std::size_t>(character);
  if (legend_[index] != 0) {
    Report(line_number, 1,
           std::string("legend character '") + character + "' is already defined on line " +
               std::to_string(legend_lines_[index]));
    return;
  }
  // Stores the attribute plus one to keep attribute 00 apart from an unset entry. "a 1F" stores 1
  // * 16 + 15 + 1 = 32, and ColourLine takes the one off again.
  legend_[index] = HexDigit(line[at]) * 16 + HexDigit(line[at + 1]) + 1;
  legend_lines_[index] = line_number;
}

bool Parser::LayerCells(int line_number, std::string_view line, std::vector<CodePoint>& cells) {
  int bad_column = 0;
  if (!DecodeLine(line, cells, bad_column)) {
    Report(line_number, bad_column, "not valid UTF-8");
    return false;
  }
  // Blank lines end up here too and are refused, because a layer has no empty lines or comments.
  if (cells.empty() || cells.front().value != U'|') {
    Report(line_number, 1, "a layer line starts with '|'");
    return false;
  }
  // A lone '|' would pass as both the first and the last character, so at least two are required.
  if (cells.size() < 2 || cells.back().value != U'|') {
    Report(line_number, static_cast<int>(cells.size()),
           "a layer line ends with '|' after its 80 cells");
    return false;
  }
  const int count = static_cast<int>(cells.size()) - 2;
  if (count != pc::kScreenColumns) {
    // A short row is reported at its closing bar, a long one at column 82, where the bar should
    // have stood.
    Report(line_number,
           count < pc::kScreenColumns ? static_cast<int>(cells.size()) : pc::kScreenColumns + 2,
           "the row holds " + std::to_string(count) + " cells, not 80");
    return false;
  }
  // Removes both bars, so index 0 is screen column 0, while its stored source column remains 2.
  cells.erase(cells.begin());
  cells.pop_back();
  return true;
}

void Parser::GlyphLine(int line_number, std::string_view line) {
  if (TrimRight(line) == "colours") {
    section_ = Section::kColours;
    colours_line_ = line_number;
    return;
  }
  // Cells that cannot be converted keep 0. That value never reaches a picture, since each such
  // cell also records a fault.
  std::array<std::uint8_t, pc::kScreenColumns> row{};
  std::vector<CodePoint> cells;
  if (LayerCells(line_number, line, cells)) {
    for (int column = 0; column < pc::kScreenColumns; ++column) {
      const CodePoint cell = cells[static_cast<std::size_t>(column)];
      const int code = pc::UnicodeToCp437(cell.value);
      if (code < 0) {
        Report(line_number, cell.column,
               "glyph " + HexCodePoint(cell.value) + " has no code page 437 code");
      } else {
        row[static_cast<std::size_t>(column)] = static_cast<std::uint8_t>(code);
      }
    }
  }
  // The row is added even if the line was faulty. Otherwise one broken line would also make the
  // two layers differ in length and shift the rows after it.
  glyphs_.push_back(row);
  glyph_lines_.push_back(line_number);
}

void Parser::ColourLine(int line_number, std::string_view line) {
  std::array<std::uint8_t, pc::kScreenColumns> row{};
  std::vector<CodePoint> cells;
  if (LayerCells(line_number, line, cells)) {
    for (int column = 0; column < pc::kScreenColumns; ++column) {
      const CodePoint cell = cells[static_cast<std::size_t>(column)];
      // The table has 128 entries, so larger code points count as undefined instead of being
      // looked up.
      const int entry = cell.value < 128 ? legend_[static_cast<std::size_t>(cell.value)] : 0;
      if (entry == 0) {
        // Printable characters are quoted as they are; others are shown by code point, since they
        // might be invisible in the message.
        const std::string shown = cell.value >= 32 && cell.value < 127
                                      ? std::string("'") + static_cast<char>(cell.value) + "'"
                                      : HexCodePoint(cell.value);
        Report(line_number, cell.column, "colour " + shown + " is not in the legend");
      } else {
        row[static_cast<std::size_t>(column)] = static_cast<std::uint8_t>(entry - 1);
      }
    }
  }
  attributes_.push_back(row);
}

void Parser::Finish(int last_line) {
  // Faults about something missing at the end point to the line after the last one.
  const int end_line = last_line + 1;
  if (section_ != Section::kColours) {
    const char* missing = section_ == Section::kHeader   ? "'legend'"
                          : section_ == Section::kLegend ? "'glyphs'"
                                                         : "'colours'";
    Report(end_line, 1, std::string("the source ends before its ") + missing + " section");
  }
  // A missing header line is reported where the legend begins, the last place it could have stood,
  // or at the end if there is no legend.
  if (name_line_ == 0) Report(legend_line_ != 0 ? legend_line_ : end_line, 1, "no 'image' line");
  if (rows_line_ == 0) Report(legend_line_ != 0 ? legend_line_ : end_line, 1, "no 'rows' line");
  const ImageFacts* facts = FindImageFacts(name_);
  // An unknown name has no facts and an invalid count leaves rows_ at 0; both were reported
  // earlier, so no second message follows.
  if (facts != nullptr && rows_ != 0 && rows_ != facts->rows_held) {
    Report(rows_line_, 6,
           name_ + " holds " + std::to_string(facts->rows_held) + " rows, not " +
               std::to_string(rows_));
  }
  // Compared only once the colour section was reached; before that its absence has already been
  // reported.
  if (section_ == Section::kColours && glyphs_.size() != attributes_.size()) {
    Report(colours_line_, 1,
           "the glyph layer has " + std::to_string(glyphs_.size()) +
               " lines but the colour layer " + std::to_string(attributes_.size()));
  }
  // Only too many rows are a fault. A source with fewer is accepted and the rest of the picture
  // stays blank. Index rows_ is the first surplus line and exists because the list is longer than
  // rows_.
  if (rows_ != 0 && glyphs_.size() > static_cast<std::size_t>(rows_)) {
    Report(glyph_lines_[static_cast<std::size_t>(rows_)], 1,
           "the layers hold more than the image's " + std::to_string(rows_) + " rows");
  }
}

ParseResult Parser::Run(std::string_view text) {
  int line_number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The last line may lack its newline. If it has one, `at` reaches the end of the text and no
    // extra empty line is counted.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') {
      Report(line_number, static_cast<int>(line.size()), "CR before the line end (use LF only)");
      // The CR is reported and then removed, so that it does not cause further faults in the
      // handlers.
      line.remove_suffix(1);
    }
    switch (section_) {
      case Section::kHeader:
        HeaderLine(line_number, line);
        break;
      case Section::kLegend:
        LegendLine(line_number, line);
        break;
      case Section::kGlyphs:
        GlyphLine(line_number, line);
        break;
      case Section::kColours:
        ColourLine(line_number, line);
        break;
    }
  }
  Finish(line_number);

  ParseResult result;
  // A single recorded fault withholds the picture. Past this point the name is known, rows_
  // matches the catalogue and both layers have the same number of rows, which the loop below
  // relies on.
  if (!diagnostics_.empty()) {
    result.diagnostics = std::move(diagnostics_);
    return result;
  }
  Picture picture = BlankPicture(name_, rows_);
  for (std::size_t row = 0; row < glyphs_.size(); ++row) {
    for (std::size_t column = 0; column < pc::kScreenColumns; ++column) {
      // Character first, attribute in the next byte: row 2, column 3 gives 2 * 160 + 3 * 2 = 326
      // and 327.
      const std::size_t offset = row * pc::kScreenRowBytes + column * 2;
      picture.cells[offset] = glyphs_[row][column];
      picture.cells[offset + 1] = attributes_[row][column];
    }
  }
  result.picture = std::move(picture);
  return result;
}

}  // namespace

// Uses a new Parser for every call, so nothing carries over from one source to the next.
ParseResult ParsePicture(std::string_view text) {
  return Parser().Run(text);
}

}  // namespace mlkpic
