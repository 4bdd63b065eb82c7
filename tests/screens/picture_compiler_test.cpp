// The picture compiler: what it makes of a source, the faults it refuses with
// their place, and the .BIN export and import.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/image_catalogue.hpp"
#include "picture/bin_format.hpp"
#include "picture/parse_picture.hpp"
#include "picture/write_source.hpp"
#include "screens/screen_images.hpp"

namespace {

using mlkpic::ParsePicture;
using mlkpic::Picture;

std::string Bar(const std::string& cells) {
  // The text is not checked or padded, so callers can also build rows of the wrong length.
  return "|" + cells + "|\n";
}

// A valid two-row FormImage3 source; the cases below break one thing in it.
std::string GlyphRow1() {
  // Eighty cells but more than eighty bytes: 3 ASCII characters, 10 glyphs of several bytes each,
  // a bar and 66 blanks. The bar in cell 14 shows that a '|' inside the row is an ordinary
  // character and does not end it.
  return "Hi \u2591\u2592\u2593\u2588\u2584\u258C\u2590\u2580\u25A0\u00A0|" + std::string(66, ' ');
}
std::string GlyphRow2() {
  // The 'x' in the last cell shows that column 80 is not lost.
  return std::string(79, '.') + "x";
}
std::string ColourRow1() {
  // Lies over GlyphRow1 cell by cell: W colours "Hi", the dot its blank and the ten b's the ten
  // special glyphs.
  return "WW." + std::string(10, 'b') + std::string(67, '.');
}
std::string ColourRow2() {
  // These blanks are not empty cells: each is the legend's space character and stands for
  // attribute 70.
  return std::string(80, ' ');
}

// Declares 25 rows although the layers draw only two; the compiler has to fill up the rest.
const std::string kHeader = "image FormImage3\nrows 25\n";
// Each line is one key character, a blank and two hex digits, with an optional description that b
// leaves out. The last line's key is the space itself, hence its two leading blanks.
const std::string kLegend =
    ". 07 light grey on black\nW 7F white on light grey\nb 1E\n  70 black on light grey\n";

// Each part can be replaced alone while the others stay valid. With the defaults the result has 14
// lines, and the line numbers expected by the tests below depend on that layout.
std::string Source(const std::string& header = kHeader, const std::string& legend = kLegend,
                   const std::vector<std::string>& glyphs = {GlyphRow1(), GlyphRow2()},
                   const std::vector<std::string>& colours = {ColourRow1(), ColourRow2()}) {
  std::string text = "# A test picture.\n" + header + "legend\n" + legend + "glyphs\n";
  for (const std::string& row : glyphs)
    text += Bar(row);
  text += "colours\n";
  for (const std::string& row : colours)
    text += Bar(row);
  return text;
}

TEST(PictureCompiler, CompilesGlyphsAndColoursIntoCells) {
  const mlkpic::ParseResult result = ParsePicture(Source());
  ASSERT_TRUE(result.diagnostics.empty()) << result.diagnostics.front().message;
  ASSERT_TRUE(result.picture);
  const Picture& picture = *result.picture;
  EXPECT_EQ(picture.name, "FormImage3");
  ASSERT_EQ(picture.cells.size(), 25u * 160u);
  // The first 15 cells as pairs of character and attribute. The ten glyphs become codes 176-178,
  // 219-223, 254 and 255 in the order they are written, all with b's 0x1E.
  const std::vector<std::uint8_t> row1 = {'H', 0x7F, 'i', 0x7F, ' ', 0x07, 176, 0x1E, 177, 0x1E,
                                          178, 0x1E, 219, 0x1E, 220, 0x1E, 221, 0x1E, 222, 0x1E,
                                          223, 0x1E, 254, 0x1E, 255, 0x1E, '|', 0x07, ' ', 0x07};
  EXPECT_EQ(std::vector<std::uint8_t>(picture.cells.begin(), picture.cells.begin() + 30), row1);
  // Row 2 starts at byte 160 and its 80th cell 158 bytes later, so this is byte 318.
  EXPECT_EQ(picture.cells[160 + 79 * 2], 'x');
  EXPECT_EQ(picture.cells[160 + 79 * 2 + 1], 0x70) << "space is a legend character too";
  // Byte 320 starts row 3, the first one the source does not draw. From there to row 25 every cell
  // must be a light grey on black blank.
  for (std::size_t at = 320; at < picture.cells.size(); at += 2) {
    ASSERT_EQ(picture.cells[at], 32) << at;
    ASSERT_EQ(picture.cells[at + 1], 0x07) << at;
  }
}

// The valid source as lines, to break one of them. Line 2 is the image, 3 the
// rows, 5-8 the legend, 10-11 the glyph layer, 13-14 the colour layer.
std::vector<std::string> SourceLines() {
  std::vector<std::string> lines;
  const std::string text = Source();
  std::size_t at = 0;
  while (at < text.size()) {
    // Always finds a line end, because Source closes each line with one.
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The inverse of SourceLines: every line, the last included, gets its line end back.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

// Lines are numbered from 1, as in the diagnostics. The text comes without a line end, so the
// lines after it keep their numbers.
std::string Replaced(int line, const std::string& text) {
  std::vector<std::string> lines = SourceLines();
  lines[static_cast<std::size_t>(line - 1)] = text;
  return Joined(lines);
}

// Later lines move up by one, which the expected places must allow for.
std::string Removed(int line) {
  std::vector<std::string> lines = SourceLines();
  lines.erase(lines.begin() + (line - 1));
  return Joined(lines);
}

std::string Inserted(int line, const std::string& text) {
  std::vector<std::string> lines = SourceLines();
  lines.insert(lines.begin() + (line - 1), text);
  return Joined(lines);
}

std::string Dots(int count) {
  return std::string(static_cast<std::size_t>(count), '.');
}

TEST(PictureCompiler, RefusesBrokenSourcesAtTheirPlace) {
  // The line and column are the place of the first diagnostic, both counted from 1. Only a part of
  // its message is compared, so the wording around it may change.
  struct Case {
    const char* fault;
    std::string source;
    int line;
    int column;
    const char* message_part;
  };
  const std::vector<std::string> lines = SourceLines();
  const Case cases[] = {
      {"short row", Replaced(11, "|" + Dots(79) + "|"), 11, 81, "holds 79 cells, not 80"},
      {"long row", Replaced(11, "|" + Dots(81) + "|"), 11, 82, "holds 81 cells, not 80"},
      {"missing opening bar", Replaced(11, Dots(80) + "|"), 11, 1, "starts with '|'"},
      {"missing closing bar", Replaced(14, "|" + std::string(80, ' ')), 14, 81, "ends with '|'"},
      {"unknown glyph", Replaced(11, "|" + Dots(40) + "\u2713" + Dots(39) + "|"), 11, 42,
       "glyph U+2713 has no code page 437 code"},
      {"unknown legend character",
       Replaced(14, "|" + std::string(7, ' ') + "Z" + std::string(72, ' ') + "|"), 14, 9,
       "colour 'Z' is not in the legend"},
      {"layer length mismatch", Removed(14), 12, 1,
       "glyph layer has 2 lines but the colour layer 1"},
      {"wrong rows", Replaced(3, "rows 100"), 3, 6, "FormImage3 holds 25 rows, not 100"},
      {"more lines than rows",
       Source(kHeader, kLegend, std::vector<std::string>(26, GlyphRow2()),
              std::vector<std::string>(26, ColourRow2())),
       35, 1, "more than the image's 25 rows"},
      {"unknown image", Replaced(2, "image FormImage4"), 2, 7, "unknown image 'FormImage4'"},
      {"duplicate legend character", Replaced(7, "W 70"), 7, 1, "'W' is already defined on line 6"},
      {"legend without attribute", Replaced(7, "b"), 7, 2, "two hex digits"},
      {"bad hex attribute", Replaced(7, "b 1G"), 7, 3, "two hex digits"},
      {"bar as legend character", Replaced(7, "| 1E"), 7, 1, "other than '|' and '#'"},
      {"CR line end", Replaced(2, "image FormImage3\r"), 2, 17, "CR"},
      {"invalid UTF-8", Replaced(11, "|" + Dots(10) + "\xC3" + Dots(69) + "|"), 11, 12,
       "not valid UTF-8"},
      {"no rows line", Removed(3), 3, 1, "no 'rows' line"},
      {"stray header line", Inserted(4, "width 80"), 4, 1, "expected 'image"},
      {"no colour layer", Joined({lines.begin(), lines.begin() + 11}), 12, 1,
       "ends before its 'colours' section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const mlkpic::ParseResult result = ParsePicture(c.source);
    // A fault anywhere means no picture at all, not a partial one.
    EXPECT_FALSE(result.picture);
    // Must stop here when the list is empty, since front() on an empty vector is undefined.
    ASSERT_FALSE(result.diagnostics.empty());
    const mlkpic::Diagnostic& first = result.diagnostics.front();
    EXPECT_EQ(first.line, c.line) << first.message;
    EXPECT_EQ(first.column, c.column) << first.message;
    EXPECT_NE(first.message.find(c.message_part), std::string::npos) << first.message;
  }
}

TEST(PictureCompiler, DiagnosticsReadAsFileLineColumnMessage) {
  // The number is the fault, not the line: "rows " takes five characters, so it starts at column
  // 6.
  const mlkpic::ParseResult result = ParsePicture(Source("image FormImage3\nrows 24\n"));
  ASSERT_EQ(result.diagnostics.size(), 1u);
  EXPECT_EQ(mlkpic::FormatDiagnostic("art/FormImage3.pic", result.diagnostics.front()),
            "art/FormImage3.pic:3:6: FormImage3 holds 25 rows, not 24");
}

TEST(PictureCompiler, ReportsEveryFaultOfASourceNotJustTheFirst) {
  // The first row is one cell short. The second has its full 80 cells, so the unknown glyph is its
  // only fault. Both are reported only if the parser goes on after the first.
  const mlkpic::ParseResult result = ParsePicture(
      Source(kHeader, kLegend, {std::string(79, '.'), "\u2713" + std::string(79, '.')}));
  ASSERT_EQ(result.diagnostics.size(), 2u);
  EXPECT_EQ(result.diagnostics[0].line, 10);
  EXPECT_EQ(result.diagnostics[1].line, 11);
  EXPECT_EQ(result.diagnostics[1].column, 2);
}

std::uint32_t LittleEndian32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  // The lowest byte comes first: 80 3E 00 00 in hex gives 16000. The last byte is widened to
  // unsigned before its shift, because a value of 128 or more would otherwise reach the sign bit
  // of an int.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Copies a built-in image into a Picture, so that the export can be compared with what the program
// holds. The index must be below kImageCount and picks the same image in both tables.
Picture CompiledPicture(int index) {
  const ImageFacts& facts = kImageCatalogue[static_cast<std::size_t>(index)];
  Picture picture;
  picture.name = std::string(facts.name);
  // The rows held, not the rows read, so blank rows at the end are exported too.
  picture.rows = facts.rows_held;
  const std::uint8_t* cells = kImageCells[index];
  picture.cells.assign(cells, cells + facts.rows_held * 160);
  return picture;
}

TEST(BinFormat, ExportHoldsEveryRowThenEofAndSauce) {
  const Picture picture = CompiledPicture(0);  // MenuImage, 100 rows
  const std::vector<std::uint8_t> bin =
      mlkpic::ExportBin(picture, {"MenuImage", "a drawer", "Morlaknet!", "19970314"});
  // 100 rows of 160 bytes, one end-of-file byte and a SAUCE record of 128 bytes.
  ASSERT_EQ(bin.size(), 16000u + 1u + 128u);
  EXPECT_TRUE(std::equal(picture.cells.begin(), picture.cells.end(), bin.begin()));
  EXPECT_EQ(bin[16000], 0x1A);
  const std::size_t sauce = 16001;
  // Offsets count from the start of the record, not of the file.
  auto field = [&](std::size_t at, std::size_t width) {
    return std::string(bin.begin() + static_cast<std::ptrdiff_t>(sauce + at),
                       bin.begin() + static_cast<std::ptrdiff_t>(sauce + at + width));
  };
  EXPECT_EQ(field(0, 7), "SAUCE00");
  // Title, author and group are padded with blanks to their full width; the font name at the end
  // of the record is padded with zero bytes instead.
  EXPECT_EQ(field(7, 35), "MenuImage" + std::string(26, ' '));
  EXPECT_EQ(field(42, 20), "a drawer" + std::string(12, ' '));
  EXPECT_EQ(field(62, 20), "Morlaknet!" + std::string(10, ' '));
  EXPECT_EQ(field(82, 8), "19970314");
  // The size in the record covers the cells only, without the end-of-file byte or the record
  // itself.
  EXPECT_EQ(LittleEndian32(bin, sauce + 90), 16000u);
  EXPECT_EQ(bin[sauce + 94], 5) << "BinaryText";
  // For this file type the byte holds half the width.
  EXPECT_EQ(bin[sauce + 95], 40) << "80 columns";
  for (std::size_t at = 96; at < 104; ++at)
    EXPECT_EQ(bin[sauce + at], 0) << "TInfo " << at;
  EXPECT_EQ(bin[sauce + 104], 0) << "no comment block";
  EXPECT_EQ(bin[sauce + 105], 0x01) << "iCE colours";
  EXPECT_EQ(field(106, 22), std::string("IBM VGA") + std::string(15, '\0'));
}

// Export, import and writing the source again give back every image byte for byte.
TEST(BinFormat, ExportThenImportGivesBackTheSameBytes) {
  for (int k = 0; k < kImageCount; ++k) {
    const Picture picture = CompiledPicture(k);
    SCOPED_TRACE(picture.name);
    const std::vector<std::uint8_t> bin =
        mlkpic::ExportBin(picture, {picture.name, "", "", "20260101"});
    // The name tells the importer which image is meant, and so how many rows it has to have.
    const mlkpic::ImportResult imported = mlkpic::ImportBin(bin, picture.name);
    ASSERT_TRUE(imported.picture) << imported.error;
    EXPECT_EQ(imported.picture->cells, picture.cells);
    EXPECT_EQ(imported.picture->rows, picture.rows);
    std::string source;
    std::string error;
    // Fills source on success and error on failure.
    ASSERT_TRUE(mlkpic::WritePictureSource(*imported.picture, source, error)) << error;
    const mlkpic::ParseResult reparsed = ParsePicture(source);
    ASSERT_TRUE(reparsed.picture) << reparsed.diagnostics.front().message;
    EXPECT_EQ(reparsed.picture->cells, picture.cells);
  }
}

TEST(BinFormat, ImportTakesFilesAsEditorsWriteThem) {
  std::vector<std::uint8_t> row(160);
  for (std::size_t at = 0; at < 160; at += 2) {
    // Only the first cell has code 0; the other 79 are shades that must come through unchanged.
    row[at] = static_cast<std::uint8_t>(at == 0 ? 0 : 178);  // an editor's blank is code 0
    row[at + 1] = 0x4E;
  }
  const Picture one_row = [&] {
    // Built with a single row, fewer than the image holds, so the import has to add the others.
    Picture picture = mlkpic::BlankPicture("FormImage2", 1);
    picture.cells = row;
    return picture;
  }();
  std::vector<std::uint8_t> with_comment = mlkpic::ExportBin(one_row, {"t", "", "", "20260101"});
  // Put a one-line comment block before the record, as an editor may.
  std::vector<std::uint8_t> comment = {'C', 'O', 'M', 'N', 'T'};
  // A comment block is a five-letter mark and 64 characters for each line, 69 bytes here.
  comment.resize(5 + 64, ' ');
  // The record is the last 128 bytes, so the block lands between the end-of-file byte and the
  // record.
  with_comment.insert(with_comment.end() - 128, comment.begin(), comment.end());
  // The record's count of comment lines has to agree with the block just inserted. The size is
  // read again because the insertion moved the record.
  with_comment[with_comment.size() - 128 + 104] = 1;

  // The second file is bare cells with no record at all, and must give the same picture as the
  // first.
  for (const std::vector<std::uint8_t>& file : {with_comment, row}) {
    const mlkpic::ImportResult imported = mlkpic::ImportBin(file, "FormImage2");
    ASSERT_TRUE(imported.picture) << imported.error;
    ASSERT_EQ(imported.picture->cells.size(), 25u * 160u);
    EXPECT_EQ(imported.picture->cells[0], 32) << "code 0 becomes a blank";
    EXPECT_EQ(imported.notes.size(), 1u);
    EXPECT_EQ(imported.picture->cells[2], 178);
    EXPECT_EQ(imported.picture->cells[159], 0x4E);
    EXPECT_EQ(imported.picture->cells[160], 32) << "rows past the file are blank";
    EXPECT_EQ(imported.picture->cells[161], 0x07);
  }
}

TEST(BinFormat, ImportRefusesWhatIsNotAnEightyColumnPicture) {
  const Picture picture = CompiledPicture(1);  // FormImage1
  std::vector<std::uint8_t> wide = mlkpic::ExportBin(picture, {"", "", "", "20260101"});
  // The byte holds half the width, so 80 claims 160 columns. The cells themselves are unchanged,
  // which shows that the record is what gets refused.
  wide[wide.size() - 128 + 95] = 80;  // 160 columns
  EXPECT_NE(mlkpic::ImportBin(wide, "FormImage1").error.find("80-column"), std::string::npos);

  // 322 bytes are two rows of 160 and 2 bytes over.
  const std::vector<std::uint8_t> ragged(161 * 2, 'x');
  EXPECT_NE(mlkpic::ImportBin(ragged, "FormImage1").error.find("whole number"), std::string::npos);

  const Picture menu = CompiledPicture(0);  // 100 rows do not fit in a form page
  const std::vector<std::uint8_t> tall = mlkpic::ExportBin(menu, {"", "", "", "20260101"});
  EXPECT_NE(mlkpic::ImportBin(tall, "FormImage1").error.find("holds 25 rows"), std::string::npos);
  // An unknown name is refused even though the file itself is well formed.
  EXPECT_FALSE(mlkpic::ImportBin(tall, "NoSuchImage").picture);
}

}  // namespace
