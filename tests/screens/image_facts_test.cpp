// The facts the menu, the viewer and the shutdown rely on inside the images,
// and the rules every picture keeps.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/image_catalogue.hpp"
#include "image_cells.hpp"
#include "screens/screen_images.hpp"

namespace {

// A run of cells: either `text` (one character a column) or `fill` repeated.
struct CellRun {
  // Both columns are 1-based and inclusive, so a run covers last - first + 1 cells.
  int first;
  int last;
  std::string text;  // empty: every cell holds `fill`
  // Not read when text is given; the tables then put 0 here.
  std::uint8_t fill;
  std::uint8_t attribute;
};

// Checks character and attribute of each cell. The runs must not be empty, must stand in column
// order and must join without a gap, but they may stop before column 80. A failed ASSERT leaves
// only this helper, not the test that called it.
void ExpectRow(const std::uint8_t* image, int row, const std::vector<CellRun>& runs) {
  int next = runs.front().first;
  for (const CellRun& run : runs) {
    ASSERT_EQ(run.first, next) << "the table leaves a gap";
    // Guards the indexing below: "  Apply " has 8 characters for columns 4 to 11.
    ASSERT_TRUE(run.text.empty() ||
                run.text.size() == static_cast<std::size_t>(run.last - run.first + 1));
    for (int column = run.first; column <= run.last; ++column) {
      const std::uint8_t expected =
          run.text.empty()
              ? run.fill
              : static_cast<std::uint8_t>(run.text[static_cast<std::size_t>(column - run.first)]);
      EXPECT_EQ(CharAt(image, column, row), expected) << "column " << column << ", row " << row;
      EXPECT_EQ(AttributeAt(image, column, row), run.attribute)
          << "column " << column << ", row " << row;
    }
    // The next run has to start here; after columns 1 to 3 that is column 4.
    next = run.last + 1;
  }
}

// The runs cover all 80 columns. Blanks with 0x0F and with 0x07 look alike on screen but are told
// apart here, because the bytes themselves must match. Only the Apply cells have the light grey
// background, and the full block in column 12 closes the highlight.
TEST(MenuImage, RowOneHoldsTheBarWithApplyHighlighted) {
  ExpectRow(MenuImage, 1,
            {
                {1, 3, "", 32, 0x0F},
                {4, 11, "  Apply ", 0, 0x7F},
                {12, 12, "", 219, 0x07},
                {13, 16, "", 32, 0x07},
                {17, 21, "Areas", 0, 0x07},
                {22, 27, "", 32, 0x0F},
                {28, 32, "Rules", 0, 0x07},
                {33, 38, "", 32, 0x0F},
                {39, 43, "News!", 0, 0x07},
                {44, 48, "", 32, 0x0F},
                {49, 55, "Contact", 0, 0x07},
                {56, 58, "", 32, 0x07},
                {59, 67, "Interneto", 0, 0x07},
                {68, 71, "", 32, 0x07},
                {72, 76, "Quit!", 0, 0x07},
                {77, 80, "", 32, 0x0F},
            });
}

// BlankRow cannot be used here: it accepts only attribute 0x07, and this row has 0x0F.
TEST(MenuImage, RowTwoIsBlankInWhiteOnBlack) {
  ExpectRow(MenuImage, 2, {{1, 80, "", 32, 0x0F}});
}

// Codes 24 and 25 are the up and down arrows. The table stops at column 43, where the bar ends;
// the cells to its right are tested as art further down.
TEST(ViewerHeaderImage, RowFiveHoldsTheKeyHelpBar) {
  ExpectRow(ViewerHeaderImage, 5,
            {
                {1, 4, "Keys", 0, 0x7F},
                {5, 11, ": ESC, ", 0, 0x70},
                {12, 12, "", 24, 0x70},
                {13, 14, ", ", 0, 0x70},
                {15, 15, "", 25, 0x70},
                {16, 16, ",", 0, 0x70},
                {17, 17, "", 219, 0x07},
                {18, 23, "pg up,", 0, 0x70},
                {24, 24, "", 220, 0x07},
                {25, 40, "pg dn, home, end", 0, 0x70},
                {41, 43, "", 32, 0x70},
            });
}

TEST(ViewerHeaderImage, RowsSixToTwentyFiveAreBlank) {
  for (int row = 6; row <= kViewerHeaderImageRows; ++row) {
    EXPECT_TRUE(BlankRow(ViewerHeaderImage, row)) << "row " << row;
  }
}

TEST(ViewerHeaderImage, RowsOneToFiveHoldArt) {
  for (int row = 1; row <= 4; ++row)
    EXPECT_FALSE(BlankRow(ViewerHeaderImage, row)) << row;
  bool art_beside_the_bar = false;
  for (int column = 44; column <= 80; ++column) {
    // A cell counts as art if it holds a character other than a blank or has a background colour.
    // One such cell from column 44 on is enough, since the bar itself already makes row 5
    // non-blank.
    art_beside_the_bar |= CharAt(ViewerHeaderImage, column, 5) != 32 ||
                          (AttributeAt(ViewerHeaderImage, column, 5) & 0x70) != 0;
  }
  EXPECT_TRUE(art_beside_the_bar);
}

// Returns 0 when every row is blank. It scans to the end instead of stopping at the first blank
// row, so empty lines inside the text do not cut it short.
int LastTextRow(const std::uint8_t* image, int rows_held) {
  int last = 0;
  for (int row = 1; row <= rows_held; ++row) {
    // A row of blanks in any attribute but 0x07 still counts as text.
    if (!BlankRow(image, row)) last = row;
  }
  return last;
}

// Each page's text ends four rows before its DocumentRows, so the last text
// row reaches screen row 25 at the bottom of the scroll; every row after it is blank.
TEST(InformationPages, TextEndsFourRowsBeforeTheDocumentRows) {
  for (const DocumentPage& page : kDocumentPages) {
    const ImageFacts& facts = FactsOf(page.image);
    SCOPED_TRACE(std::string(facts.name));
    const std::uint8_t* cells = ImageCells(page.image);
    // Equality catches text that is too short as well as too long: a page of 50 document rows must
    // have its last text in row 46.
    EXPECT_EQ(LastTextRow(cells, facts.rows_held), page.document_rows - 4);
    EXPECT_EQ(facts.rows_read, page.document_rows) << "the viewer reads as far as it scrolls";
    EXPECT_FALSE(BlankRow(cells, 1));
  }
}

TEST(InformationPages, AreTheImagesOfMenuItemsTwoToSix) {
  // These numbers follow the order of the menu bar, where Areas is second and Interneto sixth.
  const std::pair<std::uint16_t, const std::uint8_t*> pages[] = {
      {2, AreasPage}, {3, RulesPage}, {4, NewsPage}, {5, ContactPage}, {6, InternetPage},
  };
  for (const auto& [item, image] : pages) {
    // Compares addresses, so a different array with the same contents would fail.
    EXPECT_EQ(ImageCells(DocumentPageOf(item).image), image) << "item " << item;
  }
}

TEST(ClosingImage, RowsNineteenAndTwentyAreBlank) {
  EXPECT_TRUE(BlankRow(ClosingImage, 19));
  EXPECT_TRUE(BlankRow(ClosingImage, 20));
  // Without this check a wholly blank picture would pass.
  EXPECT_FALSE(BlankRow(ClosingImage, 18)) << "the invitation to the web page";
}

// The catalogue's rows held are the compiled arrays' sizes, and each ImageId
// names the image of the same name.
TEST(Catalogue, MatchesTheHeldImages) {
  // The order must be that of the catalogue and of kImageCells, since one index reads all three.
  // The sizes are taken here because a pointer no longer knows its array's length. A missing entry
  // would leave a null pointer and size 0, which the comparisons below catch.
  const std::pair<const std::uint8_t*, std::size_t> images[kImageCount] = {
      {MenuImage, sizeof MenuImage},
      {FormImage1, sizeof FormImage1},
      {FormImage2, sizeof FormImage2},
      {FormImage3, sizeof FormImage3},
      {ViewerHeaderImage, sizeof ViewerHeaderImage},
      {AreasPage, sizeof AreasPage},
      {RulesPage, sizeof RulesPage},
      {NewsPage, sizeof NewsPage},
      {ContactPage, sizeof ContactPage},
      {InternetPage, sizeof InternetPage},
      {ClosingImage, sizeof ClosingImage},
  };
  for (int k = 0; k < kImageCount; ++k) {
    const ImageFacts& facts = kImageCatalogue[static_cast<std::size_t>(k)];
    SCOPED_TRACE(std::string(facts.name));
    // A row is 80 cells of two bytes, so 25 rows make 4000 bytes.
    EXPECT_EQ(images[k].second, static_cast<std::size_t>(facts.rows_held) * 160);
    EXPECT_EQ(kImageCells[k], images[k].first);
    EXPECT_LE(facts.rows_read, facts.rows_held);
    EXPECT_GE(facts.rows_read, 1);
    // The lookup must return the catalogue's own entry, not a copy.
    EXPECT_EQ(FindImageFacts(facts.name), &facts);
  }
  // "Menu" is only the start of a known name, and a partial name must find nothing.
  EXPECT_EQ(FindImageFacts("Menu"), nullptr);
}

TEST(AllImages, RowsPastTheRowsReadAreBlank) {
  for (int k = 0; k < kImageCount; ++k) {
    const ImageFacts& facts = kImageCatalogue[static_cast<std::size_t>(k)];
    SCOPED_TRACE(std::string(facts.name));
    // Runs no turn when an image is read to its last row.
    for (int row = facts.rows_read + 1; row <= facts.rows_held; ++row) {
      EXPECT_TRUE(BlankRow(kImageCells[k], row)) << "row " << row;
    }
  }
}

bool AllowedCharacter(std::uint8_t code) {
  // Besides ASCII these are the shades (176-178), the blocks (219-223), the square (254) and the
  // hard blank (255). The arrows are left out and allowed by position in the test below.
  return (code >= 32 && code <= 126) || (code >= 176 && code <= 178) ||
         (code >= 219 && code <= 223) || code == 254 || code == 255;
}

bool AllowedForeground(int colour) {
  // Cyan and magenta, 3 and 5, are missing, and so are their bright forms 11 and 13.
  return colour == 0 || colour == 1 || colour == 2 || colour == 4 || colour == 6 || colour == 7 ||
         colour == 8 || colour == 9 || colour == 10 || colour == 12 || colour == 14 || colour == 15;
}

bool AllowedBackground(int colour) {
  // Takes the three background bits only, so the caller has to test the blink bit separately.
  return colour == 0 || colour == 1 || colour == 2 || colour == 4 || colour == 6 || colour == 7;
}

// Arrows (24, 25) belong to the key help bar alone; no cell holds code 0 or
// blinks; only the art scene's shades, blocks and square besides text.
TEST(AllImages, HoldOnlyTheAllowedCharactersAndColours) {
  for (int k = 0; k < kImageCount; ++k) {
    const ImageFacts& facts = kImageCatalogue[static_cast<std::size_t>(k)];
    SCOPED_TRACE(std::string(facts.name));
    const bool is_header = facts.name == "ViewerHeaderImage";
    int faults = 0;
    // Stops starting new rows after ten faults, so a badly broken image does not flood the log.
    // The row in progress is still finished.
    for (int row = 1; row <= facts.rows_held && faults < 10; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const std::uint8_t code = CharAt(kImageCells[k], column, row);
        const std::uint8_t attribute = AttributeAt(kImageCells[k], column, row);
        // Either arrow passes in either column here; the key help bar test pins which one stands
        // where.
        const bool arrow =
            is_header && row == 5 && (column == 12 || column == 15) && (code == 24 || code == 25);
        // The blink bit needs its own test because the masks drop it: 0x9E would otherwise pass as
        // yellow on blue, foreground 14 and background 1.
        const bool ok = (AllowedCharacter(code) || arrow) && (attribute & 0x80) == 0 &&
                        AllowedForeground(attribute & 0x0F) &&
                        AllowedBackground((attribute >> 4) & 0x07);
        if (!ok) {
          ++faults;
          ADD_FAILURE() << "column " << column << ", row " << row << ": code "
                        << static_cast<int>(code) << ", attribute 0x" << std::hex
                        << static_cast<int>(attribute);
        }
      }
    }
  }
}

}  // namespace
