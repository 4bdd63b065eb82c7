// The labels and dotted fields of the three form pages, where the form writes
// over them: every text, column, dot count and attribute.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_cells.hpp"
#include "screens/screen_images.hpp"

namespace {

// High nibble 7 is the light grey background, low nibble 8 the dark grey text. The top bit is
// clear, so no field cell blinks.
constexpr std::uint8_t kAtRest = 0x78;
// Labels start in this column, and so does the lone colon of a field that has its row to itself.
constexpr int kLabelColumn = 6;

// One input field as drawn. Columns are 1-based and those of the two brackets themselves; the dots
// fill the cells between them. The numbers are redundant on purpose: close_column must equal
// open_column + dots + 1, as in alias, 13 + 26 + 1 = 40.
struct Field {
  const char* label;  // nullptr: the second line of the question above
  // Not read when label is nullptr, so those entries hold 0.
  int label_row;
  // Equal to label_row when both share a row, otherwise the row directly below the label.
  int field_row;
  int open_column;
  int dots;
  int close_column;
};

// Entries stand in question order, because DotsGiveTheAnswersMaxima pairs them with its own list
// by index.
const std::vector<Field> kPage1 = {
    {"alias", 9, 9, 13, 26, 40},
    {"real name", 10, 10, 17, 22, 40},
    {"age", 11, 11, 11, 3, 15},
    {"voice phone number", 12, 13, 7, 32, 40},
    {"city", 14, 14, 12, 27, 40},
    {"state", 15, 15, 13, 26, 40},
    {"country", 16, 16, 15, 24, 40},
    {"city/state abbreviation", 17, 17, 31, 8, 40},
    {"your current affils", 18, 19, 7, 32, 40},
    {"email address used", 20, 21, 7, 32, 40},
    {"how should we contact you?", 22, 23, 7, 32, 40},
};

// The two nullptr entries have rows of their own but belong to the question before them. Short
// fields close before column 40: "up 24 hours" opens at 19, holds 6 dots and closes at 26.
const std::vector<Field> kPage2 = {
    {"bbs name", 9, 9, 16, 23, 40},
    {"baud rate(s)", 10, 10, 20, 19, 40},
    {"phone number(s)", 11, 12, 7, 32, 40},
    {"type of mailer", 13, 13, 22, 17, 40},
    {"up 24 hours", 14, 14, 19, 6, 26},
    {"megs online", 15, 15, 19, 12, 32},
    {"number of users", 16, 16, 23, 3, 27},
    {"length bbs up", 17, 17, 21, 18, 40},
    {"main focus of bbs", 18, 18, 25, 14, 40},
    {"bbs affils", 19, 20, 7, 32, 40},
    {nullptr, 0, 21, 7, 32, 40},
    {"other nets", 22, 22, 18, 21, 40},
    {nullptr, 0, 23, 7, 32, 40},
    {"bbs rating (1-10)", 24, 24, 25, 2, 28},
};

// Handles three layouts: label and field on one row, label on the row above, and no label at all.
// The last two share the check for a colon in column 6 and a bracket in column 7.
void ExpectFields(const std::uint8_t* image, const std::vector<Field>& fields) {
  for (const Field& field : fields) {
    SCOPED_TRACE(field.label != nullptr ? field.label : "second line");
    const int row = field.field_row;
    if (field.label != nullptr) {
      const std::string label = field.label;
      // The last column of the label, inclusive: "alias" has 5 letters, so 6 + 5 - 1 = 10. Its
      // colon is then due at 12 and its bracket at 13.
      const int label_end = kLabelColumn + static_cast<int>(label.size()) - 1;
      EXPECT_EQ(TextAt(image, kLabelColumn, label_end, field.label_row), label);
      if (field.label_row == row) {
        // label, one blank, a colon, the field
        EXPECT_EQ(CharAt(image, label_end + 1, row), ' ');
        EXPECT_EQ(CharAt(image, label_end + 2, row), ':');
        EXPECT_EQ(field.open_column, label_end + 3);
      } else {
        EXPECT_EQ(field.label_row + 1, row);
        // A label alone on its row must be followed by plain blanks in the panel's colour up to
        // column 40, so no stray dots or brackets stand beside it.
        for (int column = kLabelColumn; column <= 40; ++column) {
          EXPECT_EQ(AttributeAt(image, column, field.label_row), kAtRest) << "column " << column;
          if (column > label_end) {
            EXPECT_EQ(CharAt(image, column, field.label_row), ' ');
          }
        }
      }
    }
    if (field.label == nullptr || field.label_row != row) {
      EXPECT_EQ(CharAt(image, kLabelColumn, row), ':');
      EXPECT_EQ(field.open_column, 7);
    }
    EXPECT_EQ(CharAt(image, field.open_column, row), '[');
    EXPECT_EQ(TextAt(image, field.open_column + 1, field.open_column + field.dots, row),
              std::string(static_cast<std::size_t>(field.dots), '.'));
    // This compares the table with itself, so a mistyped dot count shows up here as well as in the
    // image checks.
    EXPECT_EQ(field.close_column, field.open_column + field.dots + 1);
    EXPECT_EQ(CharAt(image, field.close_column, row), ']');
    for (int column = kLabelColumn; column <= field.close_column; ++column) {
      EXPECT_EQ(AttributeAt(image, column, row), kAtRest) << "column " << column;
    }
  }
}

TEST(FormImage1, LabelsAndFields) {
  ExpectFields(FormImage1, kPage1);
}
TEST(FormImage2, LabelsAndFields) {
  ExpectFields(FormImage2, kPage2);
}

// The field editor takes as many characters as it finds dots: these are the
// answers' maxima, in the order of the questions.
TEST(FormImages, DotsGiveTheAnswersMaxima) {
  // LongestLines in the storm tests holds the same maxima; there page 2's 21 and 32 for "other
  // nets" become one line joined by a space. A changed field width must be changed in both places.
  const std::vector<int> page1 = {26, 22, 3, 32, 27, 26, 24, 8, 32, 32, 32};
  const std::vector<int> page2 = {23, 19, 32, 17, 6, 12, 3, 18, 14, 32, 32, 21, 32, 2};
  // Counts from the image and ignores field.dots. Only open_column and field_row are read, which
  // is why the calls for page 3 can pass zeros for the rest.
  auto count_dots = [](const std::uint8_t* image, const Field& field) {
    int dots = 0;
    while (CharAt(image, field.open_column + 1 + dots, field.field_row) == '.')
      ++dots;
    return dots;
  };
  for (std::size_t k = 0; k < page1.size(); ++k) {
    EXPECT_EQ(count_dots(FormImage1, kPage1[k]), page1[k]) << kPage1[k].label;
  }
  // Two entries of this page have no label, so the index names the failing one.
  for (std::size_t k = 0; k < page2.size(); ++k) {
    EXPECT_EQ(count_dots(FormImage2, kPage2[k]), page2[k]) << k;
  }
  for (int row = 17; row <= 21; ++row) {
    EXPECT_EQ(count_dots(FormImage3, {nullptr, 0, row, 4, 0, 0}), 71) << "row " << row;
  }
  // Here the count ends at the '-' of the suffix in column 50, not at a bracket, leaving columns
  // 47 to 49.
  EXPECT_EQ(count_dots(FormImage3, {nullptr, 0, 23, 46, 0, 0}), 3);
}

TEST(FormImage3, EssayLines) {
  for (int row = 17; row <= 21; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(CharAt(FormImage3, 4, row), '[');
    EXPECT_EQ(TextAt(FormImage3, 5, 75, row), std::string(71, '.'));
    EXPECT_EQ(CharAt(FormImage3, 76, row), ']');
    for (int column = 4; column <= 76; ++column) {
      EXPECT_EQ(AttributeAt(FormImage3, column, row), kAtRest) << "column " << column;
    }
  }
}

TEST(FormImage3, PrefixLineCellByCell) {
  const std::string expected = std::string("Enter the first 3 characters of this app") +
                               static_cast<char>(255) + ":[...-mlk!.app]";
  // The loop indexes this string by column - 4, so its length must match the 56 columns before any
  // cell is read.
  ASSERT_EQ(expected.size(), 56u);  // columns 4-59
  for (int column = 4; column <= 59; ++column) {
    SCOPED_TRACE(column);
    // The cast brings code 255 back from a possibly signed char; without it the hard blank after
    // "app" would compare as -1.
    EXPECT_EQ(CharAt(FormImage3, column, 23),
              static_cast<std::uint8_t>(expected[static_cast<std::size_t>(column - 4)]));
    EXPECT_EQ(AttributeAt(FormImage3, column, 23), kAtRest);
  }
  // The typed prefix stands directly before the suffix the file name receives.
  EXPECT_EQ(CharAt(FormImage3, 46, 23), '[');
  EXPECT_EQ(TextAt(FormImage3, 47, 49, 23), "...");
  EXPECT_EQ(TextAt(FormImage3, 50, 58, 23), "-mlk!.app");
  EXPECT_EQ(CharAt(FormImage3, 59, 23), ']');
}

// All text on the panel (rows 10-24, columns 3-78) is dark grey on light grey,
// and the essay prompt fills rows 11-15.
TEST(FormImage3, PanelTextAtRestAndPrompt) {
  for (int row = 10; row <= 24; ++row) {
    for (int column = 3; column <= 78; ++column) {
      const std::uint8_t code = CharAt(FormImage3, column, row);
      // Only printing ASCII is held to the text colour. Blanks and codes from 127 up may have
      // another foreground, but the next check still demands the grey background under them.
      if (code > 32 && code < 127) {
        EXPECT_EQ(AttributeAt(FormImage3, column, row), kAtRest)
            << "column " << column << ", row " << row;
      }
      EXPECT_EQ(AttributeAt(FormImage3, column, row) & 0x70, 0x70)
          << "the panel is light grey: column " << column << ", row " << row;
    }
  }
  std::string prompt;
  for (int row = 11; row <= 15; ++row) {
    const std::string line = TextAt(FormImage3, 4, 77, row);
    EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << "row " << row;
    // The added blank keeps the last word of one row from fusing with the first of the next.
    prompt += line + " ";
  }
  for (const char* word : {"e-mail", "polling", "blank", "rejection"}) {
    EXPECT_NE(prompt.find(word), std::string::npos) << word;
  }
  // This panel starts at row 10, one row lower than on pages 1 and 2.
  EXPECT_TRUE(BlankRow(FormImage3, 9));
}

// The panel of pages 1 and 2 is light grey from column 3 to 41 on rows 9-24,
// and both share one banner on rows 1-7.
TEST(FormImages, PanelAndSharedBanner) {
  for (const std::uint8_t* image : {FormImage1, FormImage2}) {
    for (int row = 9; row <= 24; ++row) {
      for (int column = 3; column <= 41; ++column) {
        EXPECT_EQ(AttributeAt(image, column, row) & 0x70, 0x70)
            << "column " << column << ", row " << row;
      }
    }
  }
  for (int row = 1; row <= 7; ++row) {
    // Checking one image is enough: the comparison below makes every cell of the other equal to
    // it.
    EXPECT_FALSE(BlankRow(FormImage1, row)) << row;
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(CharAt(FormImage1, column, row), CharAt(FormImage2, column, row));
      EXPECT_EQ(AttributeAt(FormImage1, column, row), AttributeAt(FormImage2, column, row));
    }
  }
}

}  // namespace
